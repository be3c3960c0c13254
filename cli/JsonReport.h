// The lines of --json: one object per file, one summary object at the end.
#pragma once

#include "EncoderConfig.h"

#include <cstdint>
#include <string>

struct FileReport {
    std::string source;
    std::string output;
    std::string verdict; // "encoded", "failed", "stopped", "skipped" or "unreadable"
    std::string reason;
    double seconds = 0;  // wall time of its encode
    uint64_t inputBytes = 0;
    uint64_t outputBytes = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    const TEncoderConfig* settings = nullptr; // none for input that was not read
};

struct RunCounts {
    size_t encoded = 0;
    size_t failed = 0;
    size_t stopped = 0;
    size_t skipped = 0;
    size_t unreadable = 0;
};

// Each a single line without its newline.
std::string JsonFileLine(const FileReport& report);
std::string JsonSummaryLine(const RunCounts& counts, double seconds);

// The size of the file at path, 0 when there is none.
uint64_t FileBytes(const std::string& path);
