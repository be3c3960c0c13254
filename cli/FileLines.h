// What a finished file prints: its line on standard output (text or JSON)
// and its error or warning on standard error.
#pragma once

#include "BatchRunner.h"
#include "encoder/run/EncodeFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct FinishedFile {
    const BatchItem& item;
    const EncodeVerdict& verdict;
    double seconds = 0;       // wall time of its encode
    uint64_t inputBytes = 0;  // of the source, taken before a delete
    uint64_t outputBytes = 0; // of the MP3 when complete
};

struct FinishedLines {
    std::string out;              // "" for none
    std::vector<std::string> err; // "zota-cli: ..." lines
};

// Text names are escaped for a terminal; a warning comes with an encoded
// file's line, in JSON as its "warning" field.
FinishedLines LinesFor(const FinishedFile& file, bool json);

// Audio seconds encoded per second of wall time; 0 when unknown.
double Realtime(const BatchItem& item, uint64_t position, double seconds);
