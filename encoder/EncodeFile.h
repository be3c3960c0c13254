// The work of one queued file, shared by the window's worker and the command line.
#pragma once

#include "EncoderConfig.h"
#include "MP3export.h"

#include <functional>
#include <string>

enum class EncodeResult {
    Complete,   // the whole source is in the MP3
    Incomplete, // stopped, refused by the encoder, or the output could not be closed
    Skipped,    // the source or the output could not be opened; already reported
};

struct EncodeJob {
    std::string source;
    std::string output;
    TEncoderConfig config;
    bool deleteSource = false;
};

// Creates the output (one missing folder level included), encodes the source
// into it through libsndfile or, for ".wma", the WMA staging, closes it, writes
// the VBR header when the configuration asks for one, and deletes the source
// only when its MP3 is complete and no stop was requested. Open failures are
// reported through ReportError; errors of the encode itself (and a folder that
// cannot be created) are raised after the cleanup. pcmTotal, when given,
// receives the file's PCM byte total as the encode loop counts it, also for
// files too short for a single progress report.
EncodeResult EncodeFile(const EncodeJob& job, const TEncodeProgressEvent& progress,
                        const std::function<bool()>& stopRequested, uint32_t* pcmTotal = nullptr);

// True when path ends in ".wma", letters compared case-insensitively.
bool IsWmaPath(const std::string& path);

// The MP3 path of a source: its extension (from the last dot of the file name
// on) replaced by ".mp3", or ".mp3" appended when the name has none; placed in
// destinationFolder when that is not empty, else next to the source.
std::string ResultPathFor(const std::string& source, const std::string& destinationFolder = {});
