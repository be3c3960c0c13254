// The lines of --json: one object per file, one summary object at the end;
// with --dry-run, one object per planned file and a summary of the plan.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/run/RunCounts.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FileReport {
    std::string source;
    std::string output;
    std::string verdict; // "encoded", "failed", "stopped", "skipped" or "unreadable"
    std::string reason;
    std::string warning; // what the MP3 lacks of the source's tags or its album gain; "" when nothing
    bool verified = false; // its MP3 was decoded back and matched its source
    std::string unverified; // why not, when not verified
    double seconds = 0;  // wall time of its encode
    uint64_t inputBytes = 0;
    uint64_t outputBytes = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    const TEncoderConfig* settings = nullptr; // none for input that was not read
    std::string action; // a mirror's: "encoded", "retagged", "pruned", ...; "" outside a mirror
};

// What a dry run would do with one file.
struct PlanReport {
    std::string source;
    std::string output;
    std::string plan; // "encode", "skip", "clash", "failed" or "unreadable"
    std::string reason;
    std::vector<std::string> tags; // "name: value", as DescribeTags lists them
    const TEncoderConfig* settings = nullptr; // of a file to encode
};

struct PlanCounts {
    size_t encode = 0;
    size_t skip = 0;
    size_t clash = 0;
    size_t failed = 0;
    size_t unreadable = 0;
};

// Each a single line without its newline. Control characters (C1 and DEL
// too) are escaped; bytes that are not UTF-8 become replacement characters.
std::string JsonFileLine(const FileReport& report);
std::string JsonSummaryLine(const RunCounts& counts, double seconds);
std::string JsonPlanLine(const PlanReport& report);
std::string JsonPlanSummaryLine(const PlanCounts& counts);
// A mirror's closing object: each action's count by its name.
std::string JsonMirrorSummaryLine(const std::vector<std::pair<std::string, size_t>>& counts,
                                  bool dryRun, double seconds);

// --check: one file's status ("ok", "missing", "damaged", "length" or
// "tags") and the counts of each.
struct CheckReport {
    std::string source;
    std::string output;
    std::string check;
    std::string reason; // "" for ok
};
std::string JsonCheckLine(const CheckReport& report);
std::string JsonCheckSummaryLine(const std::vector<std::pair<std::string, size_t>>& counts);

// The size of the file at path, 0 when there is none.
uint64_t FileBytes(const std::string& path);
