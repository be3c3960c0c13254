// Command-line options of zota-cli.
#pragma once

#include "EncoderConfig.h"
#include "SourceTags.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A usage error: the message is shown with a pointer to --help, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CliOptions {
    // Overrides of the stored defaults, each a table position.
    std::optional<int> cbrBitrate;
    std::optional<int> vbrQuality;
    std::optional<int> minBitrate;
    std::optional<int> maxBitrate;
    std::optional<int> mode;
    std::optional<int> quality;

    std::string outputFolder;
    bool recursive = false;
    bool deleteSource = false;
    bool dryRun = false;
    Mp3TagOptions tags;
    bool quiet = false;
    bool help = false;
    unsigned jobs = 0; // 0: one per core
    std::vector<std::string> inputs;
};

// Throws UsageError for unknown options, missing values and values outside
// the encoder's tables.
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// The stored defaults with the command line's overrides applied.
TEncoderConfig ApplyCliOptions(TEncoderConfig config, const CliOptions& options);

const char* CliUsage();
