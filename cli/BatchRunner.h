// Encodes a list of files on several threads, each file on its own encoder
// stream, and shows the progress on a terminal.
#pragma once

#include "BatchFigures.h"
#include "encoder/run/BatchPlan.h"
#include "encoder/run/RunCounts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A file of the plan, with what zota-cli's lines and figures read of its source.
struct BatchItem : PlannedFile {
    uint32_t pcmBytesPerSecond = 0; // of the source; 0 when unknown
    uint32_t channels = 0;          // of the source; 0 when unknown
    uint64_t pcmBytes = 0;          // the source's expected 16-bit PCM; 0 when unknown
    // Not empty: the output's folder is made below this one before the encode.
    std::string folderBase;
    // What a mirror calls the encode in its lines ("re-encoded"); "" for "encoded".
    std::string action;
    // Set: whether this file's MP3 may replace the file with its name,
    // instead of the run's choice.
    std::optional<bool> replaceExisting;
};

class AlbumFrames;
class SheetDeletion;

struct BatchSettings {
    unsigned jobs = 1;   // threads in all: files at once, and pieces of the last files
    bool split = true;   // a long file may use the threads no other file needs
    // The run's options (tags, replace existing, delete source, ReplayGain, ...), set once.
    EncodeJob job;
    // With album gain: told of every file's end; a file's report waits for its album.
    AlbumFrames* albums = nullptr;
    // With --delete-source and cue sheets: told of every file's end.
    SheetDeletion* sheets = nullptr;
    // MP3s already there that the run skips: their folders are swept of
    // abandoned temporary files as the outputs' folders are.
    std::vector<std::string> keptOutputs;
    bool quiet = false;
    bool terminal = false; // redraw a live display instead of one line per file
    bool json = false;     // a JSON object per file on standard output instead of text
    MonotonicClock clock = SteadyClock(); // every duration, speed and time left
    // Each on the file's worker: before its encode (a reason fails the file
    // unencoded), and at its end with whether its MP3 is whole.
    std::function<std::string(size_t item)> beforeEncode;
    std::function<void(size_t item, const EncodeVerdict& verdict, bool encoded)> afterEncode;
};

// The run's counts (stopped: also the files a stop kept from starting;
// warnings: tags left out, a source kept, no album gain), and the figures of
// the closing line.
struct BatchSummary : RunCounts {
    double audioSeconds = 0;   // of the encoded files
    uint64_t bytesWritten = 0; // their MP3s
};

class RunOutput;
class StopRequest;

// Runs every item; a stop, requested from elsewhere (a signal) or by output
// whose reader has gone, ends the running files early and starts no new one.
// A stopped file leaves no MP3, so that a later run does it again. Failures
// and warnings go to standard error and the log.
BatchSummary RunBatch(const std::vector<BatchItem>& items, const BatchSettings& settings,
                      const StopRequest& stop, RunOutput& output);
