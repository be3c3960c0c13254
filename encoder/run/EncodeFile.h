// The work of one queued file, shared by the window's worker and the command line.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/MP3export.h"
#include "encoder/output/OutputPlan.h"
#include "encoder/tags/SourceTags.h"
#include "support/FailureKind.h"

struct TrackLoudness;

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

enum class EncodeResult {
    Complete, // every frame the source announced is in the MP3, which has its final name
    Failed,   // nothing complete was made; reason says why
    Stopped,  // a stop was asked for before the file ended
};

// What failed, for a front end that words it itself (zota-cli); the window
// shows the verdict's reason as it is.
struct FileFailure {
    FailureKind kind = FailureKind::None;
    int systemError = 0; // the errno of the failed call; 0 when none
    std::string source;
    std::string output;
    // The cause beyond the kind in plain words, not naming the file (a
    // folder's path for Folder); empty when the kind says it all.
    std::string detail{};
};

struct EncodeVerdict {
    EncodeVerdict() = default;
    EncodeVerdict(EncodeResult result, std::string reason, uint64_t pcmTotal,
                  std::string warning = {})
        : result(result), reason(std::move(reason)), pcmTotal(pcmTotal), warning(std::move(warning))
    {
    }

    EncodeResult result = EncodeResult::Failed;
    // For Failed: names the file and the cause in words. For Stopped: what
    // became of the output. Empty for Complete.
    std::string reason;
    // The file's 16-bit PCM bytes as the encode loop counts them, also for
    // files too short for a single progress report; 0 when unknown.
    uint64_t pcmTotal = 0;
    // For a whole MP3: what it lacks of the source's tags, naming the file (and
    // whether the source was kept for it), or that a stop kept the source.
    std::string warning;
    // The MP3 is whole under its final name: every Complete file, and a
    // Stopped one whose encode ended as the stop came (its source is kept).
    bool outputComplete = false;
    // With EncodeJob::replayGain, what a whole MP3's encode measured (for an
    // album's gain); null otherwise.
    std::shared_ptr<const TrackLoudness> loudness;
    // For Failed and Stopped: its kind, with what a front end words it from.
    FileFailure failure;
    // The MP3 was decoded back and held against its source before it took its
    // name (EncodeJob::verify or deleteSource), and passed.
    bool verified = false;
};

struct EncodeJob {
    std::string source;
    std::string output;
    TEncoderConfig config;
    bool deleteSource = false;
    OutputPlan plan; // from PlanOutputs over the whole batch
    Mp3TagOptions tags; // on by default: the window carries tags over with no control
    // False: a complete MP3 takes the name only when no file has it by then,
    // and fails otherwise (another run may have written it meanwhile).
    bool replaceExisting = true;
    // False: a stopped file leaves no MP3, so a later run sees it as not done.
    bool keepStopped = true;
    // Above 1: a long source may be encoded in pieces on up to this many
    // threads (ThreadBudget hands them out). A stopped split encode leaves no MP3.
    unsigned threads = 1;
    // The last file of a run may take more as other files end: up to
    // reachThreads (0: threads), granted by moreThreads as it goes.
    unsigned reachThreads = 0;
    std::function<unsigned(unsigned wanted)> moreThreads{};
    // A piece's thread that has nothing left to encode gives itself back
    // through this, on that thread, before the file ends.
    std::function<void()> threadDone{};
    double minPieceSeconds = 20.0; // a source too short for two such pieces is not split
    // False: a source whose tags could not be carried over whole is kept even
    // with deleteSource; true: the MP3 with what could be carried is enough.
    bool tagsBestEffort = false;
    // Measure the loudness while encoding and write the track's ReplayGain:
    // into the header frame and, with tags, as frames replacing the source's.
    bool replayGain = false;
    // The caller went over the output's folder with RemoveAbandonedTemporaries
    // before the run: one pass for a whole batch instead of one for each file.
    bool abandonedSwept = false;
    // Before the MP3 takes its name, decode it back and hold it against the
    // source (length, format, tags); a file that fails it fails. Always done
    // with deleteSource, whatever this says.
    bool verify = false;
    // Called with the finished temporary MP3 just before its check; tests
    // damage it there, as a disk or a file system might.
    std::function<void(const std::string& temporaryPath)> beforeVerify{};
};

// Encodes the source, through the reader the list of readers picks for it
// (libsndfile, FFmpeg or, for ".wma", the WMA staging; a source split on several threads that cannot be read from any
// position is staged to a temporary PCM file first), into
// a temporary file beside the output (one missing folder level is created),
// writes LAME's header frame (Info for CBR, Xing for VBR) and, for a whole
// file, the source's tags (a tag that cannot be written fails the file), and
// gives it the output's name only when it is complete (and, without
// replaceExisting, only when the name is free). A stopped file's shorter MP3
// takes the name only when keepStopped is set and no file had it. The source is deleted only after
// Complete, when deleteSource is set, the plan does not share it and its tags
// were carried whole (or tagsBestEffort is set); what was left out of them is
// the verdict's warning. With verify or deleteSource the whole MP3 is first
// decoded back by a second decoder and must match its source (FailureKind::Verify
// otherwise, and it does not take its name). It is deleted only while its path names the file the
// encode opened first, unchanged in size and modification time; otherwise
// it is kept and the warning says so. Errors of
// the encode loop itself (read, encode and write failures) and a folder that
// cannot be created are raised, after the temporary file is gone; a source
// that cannot be opened or read whole is a Failed verdict.
EncodeVerdict EncodeFile(const EncodeJob& job, const TEncodeProgressEvent& progress,
                         const std::function<bool()>& stopRequested);

// The MP3 path of a source: its extension (from the last dot of the file name
// on) replaced by ".mp3", or ".mp3" appended when the name has none; placed in
// destinationFolder when that is not empty, else next to the source.
std::string ResultPathFor(const std::string& source, const std::string& destinationFolder = {});
