// Frames added to a finished MP3 (an album's gain, once its last file is
// done): the MP3 is copied into one of OutputFile's temporary files beside
// it, the copy takes the frames, and it takes the MP3's name only when whole
// and only while that name still holds the MP3 that was copied.
#pragma once

#include "encoder/output/OutputFile.h"
#include "encoder/tags/SourceTags.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using TagEntries = std::vector<std::pair<std::string, std::string>>;

struct RewriteControl {
    // Asked between the blocks of the copy: true ends the rewrite with the MP3 as it was.
    std::function<bool()> stopped;
    AbandonedSweep sweep = AbandonedSweep::ThisOutput;
};

enum class RewriteResult { Rewritten, Failed, Stopped };

struct RewriteOutcome {
    RewriteResult result = RewriteResult::Failed;
    std::string reason; // the cause, in words; empty when rewritten
};

// Adds TXXX frames named and valued as entries, as AddTagEntries does (which
// is this without a stop). Only a regular file is opened, and without ever
// blocking (a FIFO put in the MP3's place). Whatever the outcome, the MP3 is
// either as it was or fully rewritten, and a copy is left behind only by a
// process killed outright, unlocked, for the next run's sweep.
RewriteOutcome AddTagEntriesBeside(const std::string& mp3Path, const TagEntries& entries,
                                   const RewriteControl& control);

// The MP3's tags made anew from tags, as an encode writes them, its audio
// between the old tags copied byte for byte. With newPath, the rewritten MP3
// takes that name instead, only while no file has it, and the MP3 goes.
RewriteOutcome RetagBeside(const std::string& mp3Path, const SourceTags& tags,
                           const Mp3TagOptions& options, const RewriteControl& control,
                           const std::string& newPath = {});
