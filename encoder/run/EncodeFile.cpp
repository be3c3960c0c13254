#include "EncodeFile.h"

#include "support/Debug.h"
#include "support/Exception.h"
#include "support/RegularFile.h"
#include "encoder/output/OutputFile.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/OpenSource.h"
#include "encoder/source/Readers.h"
#include "encoder/loudness/ReplayGain.h"
#include "SplitWhileStaging.h"
#include "encoder/tags/FolderCover.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/source/WaveFormat.h"
#include "platform/io/FileIdentity.h"
#include "platform/lame_enc/lame_enc.h"
#include "encoder/verify/Mp3Proof.h"
#include "encoder/wma/wmaexmain.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

namespace fs = std::filesystem;

// A source whose tags the MP3 does not hold whole is not deleted unless the
// user said that what could be carried is enough.
bool KeepsSourceForTags(const EncodeJob& job, const std::vector<std::string>& leftOut)
{
    return job.deleteSource && !job.plan.sourceShared && !job.tagsBestEffort && !leftOut.empty();
}

// The window's reason is "SOURCE: shown"; detail is the cause as other front
// ends word it, when it differs from shown.
EncodeVerdict Failure(const EncodeJob& job, FailureKind kind, const std::string& shown,
                      int error = 0, const std::string& detail = {})
{
    EncodeVerdict verdict{EncodeResult::Failed, job.source + ": " + shown, 0};
    verdict.failure = {kind, error, job.source, job.output, detail.empty() ? shown : detail};
    return verdict;
}

void CreateOutputFolder(const std::string& output)
{
    const fs::path folder = fs::path(output).parent_path();
    if (folder.empty() || fs::is_directory(folder))
        return;
    // One level only: a missing parent is an error, as for the window's worker.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        throw EInOutError(FailureKind::Folder,
                          "Cannot create folder " + folder.string() + ": " + std::strerror(error),
                          error, folder.string());
    }
}

// An ".mp3" source (libsndfile reads MP3) has its own path as output.
bool OutputIsSource(const EncodeJob& job)
{
    std::error_code ec;
    if (fs::equivalent(job.source, job.output, ec))
        return true;
    return fs::weakly_canonical(job.source, ec) == fs::weakly_canonical(job.output, ec) && !ec;
}

// What the encode of one source into an open output reports back.
struct Encoded {
    bool whole = false;    // the loop encoded everything and flushed
    bool stopped = false;  // a progress report asked to stop
    uint64_t pcmTotal = 0;
    bool headerWritten = false; // the split encode wrote the header frame itself
    bool nothingKept = false;   // a stopped split encode has no usable MP3
    std::string unproven;       // whole as read, but the reader cannot prove it: kept
    std::shared_ptr<TrackLoudness> loudness; // with replayGain
    uint32_t sourceChannels = 0; // of what was encoded (a staged copy's)
    uint32_t sourceRate = 0;
};

// Progress passed on to the caller, keeping the file's total and whether a
// report asked to stop.
TEncodeProgressEvent Watching(const TEncodeProgressEvent& progress, Encoded& encoded)
{
    return [&progress, &encoded](uint64_t position, uint64_t total, int in, int out, bool& stop) {
        encoded.pcmTotal = total;
        if (progress)
            progress(position, total, in, out, stop);
        encoded.stopped = encoded.stopped || stop;
    };
}

// Runs the loop; the failure of this one file comes back as its verdict
// (none when there is none), the loop's own errors pass on.
template <typename Encode>
std::optional<EncodeVerdict> RunLoop(const EncodeJob& job, const TEncodeProgressEvent& progress, Encoded& encoded,
                    Encode&& encode)
{
    const TEncodeProgressEvent watch = Watching(progress, encoded);
    try {
        encoded.whole = encode(watch) && !encoded.stopped;
    } catch (const EEncodeFailed& e) {
        return Failure(job, e.Kind(), e.what(), 0, e.Detail());
    }
    if (!encoded.whole && !encoded.stopped)
        return Failure(job, FailureKind::Refused,
                       "the encoder refused the settings (" +
                           std::to_string(job.config.dwSampleRate) + " Hz, " +
                           std::to_string(job.config.dwBitrate) + " kbit/s)");
    return std::nullopt;
}

// Hands a reader's library messages to zota.log once, at the latest as the
// encode of its source ends.
class LibraryMessages {
public:
    explicit LibraryMessages(AudioSource* source) : source_(source) {}
    ~LibraryMessages() { Log(); }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // Before the source goes: it is not asked again.
    void Log()
    {
        if (source_) {
            for (const std::string& line : source_->TakeMessages())
                LogWarning(line);
        }
        source_ = nullptr;
    }

private:
    AudioSource* source_;
};

// Whether a source may be long enough to be worth splitting (the split
// itself decides for sure): only then is an unseekable one staged.
bool WorthSplitting(const EncodeJob& job, const SourceLayout& layout)
{
    return std::max(job.threads, job.reachThreads) > 1 && layout.sampleRate > 0 &&
           double(layout.frames) >= 2 * job.minPieceSeconds * layout.sampleRate;
}

SplitOptions SplitOf(const EncodeJob& job, Encoded& encoded, SourceReading& reading)
{
    SplitOptions split{job.threads, job.minPieceSeconds, encoded.loudness.get(),
                       job.reachThreads, job.moreThreads, job.threadDone};
    split.reading = &reading;
    return split;
}

// A split encode's outcome in the file's terms; false when it was not split.
bool SplitEnded(SplitEncodeResult result, const SourceReading& reading, Encoded& encoded, bool& whole)
{
    switch (result) {
    case SplitEncodeResult::Whole:
        encoded.headerWritten = true;
        encoded.unproven = reading.unproven;
        whole = true;
        return true;
    case SplitEncodeResult::Refused: whole = false; return true;
    case SplitEncodeResult::Stopped:
        encoded.stopped = encoded.nothingKept = true;
        whole = false;
        return true;
    case SplitEncodeResult::NotSplit: break;
    }
    return false;
}

// Encodes an open source on the job's threads where it can be split, else as
// one stream.
bool EncodeOpened(const EncodeJob& job, AudioSource& source, OutputFile& output,
                  const TEncodeProgressEvent& watch, Encoded& encoded)
{
    SourceReading reading;
    bool whole = false;
    if (SplitEnded(EncodeSourceSplit(source, output.get(), watch, job.config,
                                     SplitOf(job, encoded, reading)),
                   reading, encoded, whole))
        return whole;
    whole = EncodeSource(source, output.get(), watch, job.config, &reading, encoded.loudness.get());
    encoded.unproven = reading.unproven;
    // An estimated length gives way to what the decoder delivered.
    if (whole && !source.Layout().exactLength)
        encoded.pcmTotal = reading.delivered;
    return whole;
}

uint64_t PcmBytes(const SourceLayout& layout)
{
    return layout.frames * layout.channels * 2;
}

std::optional<EncodeVerdict> EncodeSource(const EncodeJob& job, OutputFile& output,
                         const TEncodeProgressEvent& progress, Encoded& encoded)
{
    // A reader that stages the file first (WMA) reports that staging as the
    // first half of the progress, and may be stopped in it.
    const TEncodeProgressEvent staging = Watching(progress, encoded);
    OpenedSource opened = OpenAudioSource(job.source, SourceUse::Encode, staging);
    // Stopped while staging: nothing was encoded, so no MP3 of it is kept.
    if (opened.stopped) {
        encoded.stopped = encoded.nothingKept = true;
        return std::nullopt;
    }
    if (!opened.source)
        return Failure(job, opened.kind, opened.reason, 0, opened.detail);
    // What the decoding library said goes to zota.log, whatever the outcome.
    LibraryMessages messages{opened.source.get()};
    // The loop's own count, for files too short for a single report.
    encoded.pcmTotal = PcmBytes(opened.source->Layout());
    encoded.sourceChannels = opened.source->Layout().channels;
    encoded.sourceRate = opened.source->Layout().sampleRate;
    const bool stagedByReader = opened.staged;
    return RunLoop(job, progress, encoded, [&](const TEncodeProgressEvent& watch) {
        AudioSource* source = opened.source.get();
        if (stagedByReader)
            return EncodeOpened(job, *source, output, AfterStaging(watch, encoded.pcmTotal), encoded);
        if (source->ReadsFromAnyPosition() || !WorthSplitting(job, source->Layout()))
            return EncodeOpened(job, *source, output, watch, encoded);
        // Decoded once, its pieces reading the copy as it grows.
        SourceReading reading;
        StagedSplit split = EncodeSplitWhileStaging(*source, output.get(), watch, job.config,
                                                    SplitOf(job, encoded, reading));
        bool whole = false;
        if (SplitEnded(split.result, reading, encoded, whole)) {
            if (split.result == SplitEncodeResult::Whole)
                encoded.pcmTotal = PcmBytes(source->Layout());
            return whole;
        }
        messages.Log();
        opened.source.reset();
        encoded.pcmTotal = PcmBytes(split.staged->Layout());
        return EncodeOpened(job, *split.staged, output, AfterStaging(watch, encoded.pcmTotal),
                            encoded);
    });
}

// What the MP3 lacks of the source's tags, naming the file, and whether the
// source stays for it; empty when the tags were carried whole.
std::string TagWarning(const EncodeJob& job, const std::vector<std::string>& leftOut)
{
    if (leftOut.empty())
        return {};
    std::string warning = job.source + ": tags not carried over whole: ";
    for (size_t i = 0; i < leftOut.size(); ++i)
        warning += (i > 0 ? "; " : "") + leftOut[i];
    if (KeepsSourceForTags(job, leftOut))
        warning += "; the source is kept";
    return warning;
}

bool Verifies(const EncodeJob& job)
{
    return job.verify || job.deleteSource;
}

// What the MP3 should be: the source's length, the settings' channels and
// the rate LAME gives them, and the tags it was given.
Mp3Expectation ExpectationOf(const EncodeJob& job, const Encoded& encoded, SourceTags written)
{
    const uint64_t frames = encoded.sourceChannels ? encoded.pcmTotal / (2 * uint64_t(encoded.sourceChannels)) : 0;
    Mp3Expectation expected = ExpectationFor(job.config, frames, encoded.sourceRate);
    expected.tags = std::move(written);
    expected.tagOptions = job.tags;
    return expected;
}

bool SyncToDisk(const std::string& path)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file.valid() && ::fsync(file.get()) == 0;
}

// Closes, writes the VBR header and gives the file its name as the outcome
// allows: the verdict of a file whose encode did not fail.
EncodeVerdict Finish(const EncodeJob& job, OutputFile& output, const Encoded& encoded,
                     bool stopRequested)
{
    // No header at all (BE_ERR_INVALID_HANDLE) is LAME's choice when a frame is
    // too small to hold one, as at 8 kbit/s; any other failure is a damaged file.
    // A split encode wrote its own: this thread's last stream is another file's.
    // Header and gain go in before the output is closed: its one flush then
    // takes them to the disk with the frames.
    const BE_ERR header = encoded.headerWritten || encoded.nothingKept
        ? BE_ERR_SUCCESSFUL
        : beWriteVBRHeader(output.TemporaryPath().c_str());
    if (header != BE_ERR_SUCCESSFUL && header != BE_ERR_INVALID_HANDLE)
        return Failure(job, FailureKind::Output, "cannot write the header frame of " + job.output);
    std::optional<ReplayGainValue> gain;
    if (encoded.whole && encoded.loudness) {
        std::vector<const LoudnessMeter*> meters;
        for (const LoudnessMeter& meter : encoded.loudness->meters)
            meters.push_back(&meter);
        gain = MeasuredGain(meters); // none for silence
    }
    // Where lame puts its own; an 8 kbit/s MP3 has no header frame to hold it.
    if (gain && header == BE_ERR_SUCCESSFUL) {
        const std::string gainFailure = WriteHeaderGain(output.TemporaryPath(), *gain);
        if (!gainFailure.empty())
            return Failure(job, FailureKind::Output,
                           "cannot write the ReplayGain into the header frame of " + job.output +
                               ": " + gainFailure);
    }
    if (!output.Close())
        return Failure(job, FailureKind::Output, output.error());
    if (encoded.whole) {
        std::string warning;
        SourceTags written;
        // Into the temporary file: a failure leaves any existing MP3 as it was.
        if (job.tags.enabled) {
            SourceTags& tags = written;
            tags = ReadSourceTags(job.source);
            if (!tags.unreadable.empty())
                return Failure(job, FailureKind::Tags, tags.unreadable);
            if (job.tags.folderCover)
                AddFolderCover(tags, job.source);
            if (gain) {
                ReplaceGainEntries(tags.replayGain, GainScope::Track, *gain);
                // Further values of a measured entry are the source's own, which it replaces.
                std::erase_if(tags.more, [&](const TagEntry& entry) {
                    return std::any_of(tags.replayGain.begin(), tags.replayGain.end(), [&](const auto& measured) {
                        return strcasecmp(entry.key.c_str(), measured.first.c_str()) == 0;
                    });
                });
            }
            warning = TagWarning(job, tags.leftOut);
            const std::string tagFailure = WriteMp3Tags(output.TemporaryPath(), tags, job.tags);
            if (!tagFailure.empty())
                return Failure(job, FailureKind::Tags, tagFailure);
            // TagLib rewrote the closed file: on the disk before the rename.
            if (!tags.Empty() && !SyncToDisk(output.TemporaryPath())) {
                const int error = errno;
                return Failure(job, FailureKind::Output,
                               "cannot flush " + job.output + ": " + std::strerror(error), error);
            }
        }
        // Held against its source before it takes the name: a file that fails
        // leaves any MP3 there as it was, and its source.
        if (Verifies(job)) {
            if (job.beforeVerify)
                job.beforeVerify(output.TemporaryPath());
            const Mp3Proof proof = ProveMp3(output.TemporaryPath(), ExpectationOf(job, encoded, std::move(written)));
            if (proof.fault != Mp3Fault::None)
                return Failure(job, FailureKind::Verify, "verification: " + proof.reason, 0, proof.reason);
        }
        // Whole, even if the stop came just after: its MP3 is complete.
        if (job.replaceExisting ? !output.Commit() : !output.CommitIfAbsent())
            return Failure(job, FailureKind::Output, output.error());
        if (stopRequested && job.deleteSource)
            warning += (warning.empty() ? "" : "; ") + std::string("the run was stopped before ") +
                       job.source + " was deleted; it is kept";
        EncodeVerdict verdict = stopRequested
            ? EncodeVerdict{EncodeResult::Stopped, job.output + " is complete, but the run was stopped",
                            encoded.pcmTotal, warning}
            : EncodeVerdict{EncodeResult::Complete, {}, encoded.pcmTotal, warning};
        verdict.outputComplete = true;
        verdict.verified = Verifies(job);
        verdict.loudness = encoded.loudness;
        return verdict;
    }
    if (!job.keepStopped || encoded.nothingKept)
        return {EncodeResult::Stopped, "no MP3 was written", encoded.pcmTotal};
    const bool kept = output.CommitIfAbsent();
    return {EncodeResult::Stopped,
            kept ? job.output + " is shorter" : "the existing " + job.output + " is kept",
            encoded.pcmTotal};
}

// Deletes the source only while its path names the file that the encode
// began with, unchanged: a copy moved over it, or a writer still appending
// to it, made a file that was never encoded. Empty when it is gone; else why
// it is kept, naming it.
std::string DeleteEncodedSource(const std::string& source, const FileIdentity& atStart)
{
    const FileIdentity now = FileIdentity::OfPath(source.c_str());
    if (!now.known && errno == ENOENT)
        return {}; // moved away or deleted by someone else: nothing of ours to do
    if (!atStart.Unchanged(now))
        return source + ": the source changed during its encode (" +
               (atStart.SameFile(now) ? "written to" : "replaced by another file") + "); it is kept";
    if (::unlink(source.c_str()) != 0 && errno != ENOENT)
        return source + ": the source could not be deleted: " + std::strerror(errno);
    return {};
}

} // namespace

std::string ResultPathFor(const std::string& source, const std::string& destinationFolder)
{
    const size_t slash = source.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = CueTrackFileName(source);
    if (name.empty()) {
        name = source.substr(nameStart);
        if (const size_t dot = name.rfind('.'); dot != std::string::npos)
            name.erase(dot);
        name += ".mp3";
    }
    if (destinationFolder.empty())
        return source.substr(0, nameStart) + name;
    return destinationFolder.back() == '/' ? destinationFolder + name
                                           : destinationFolder + '/' + name;
}

EncodeVerdict EncodeFile(const EncodeJob& asked, const TEncodeProgressEvent& progress,
                         const std::function<bool()>& stopRequested)
{
    // Every MP3 starts with LAME's header frame ("Info" for CBR, "Xing" for
    // VBR), as the lame command writes it: players then know the exact length
    // and the encoder delay, and need not estimate from the bit rate.
    EncodeJob job = asked;
    job.config.bWriteVBRHeader = ConfigTrue;
    if (!job.plan.clash.empty()) {
        EncodeVerdict clash = Failure(job, FailureKind::Clash, job.plan.clashCause);
        clash.reason = job.plan.clash;
        return clash;
    }
    if (OutputIsSource(job))
        return Failure(job, FailureKind::Clash, "the MP3 would overwrite its own source; file skipped");
    // Before anything else opens it: a FIFO or device could block the open.
    // Held open to the end, and known by what it was before any reader
    // opened it, for the check before its deletion; a cue sheet's track by
    // its sheet.
    std::string openError;
    const UniqueFd sourceFile = OpenRegularFile(FileOfSource(job.source), openError);
    if (!sourceFile.valid())
        return Failure(job, FailureKind::Open, openError);
    const FileIdentity sourceAtStart = FileIdentity::OfFd(sourceFile.get());
    if (const std::string missing = UnavailableReader(job.source); !missing.empty())
        return Failure(job, FailureKind::Open, missing);
    // The finished MP3 is renamed over the output: never over a folder, a
    // device or a FIFO.
    if (struct stat status {}; ::stat(job.output.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return Failure(job, FailureKind::Clash,
                           job.output + " exists and is " +
                               (S_ISDIR(status.st_mode) ? "a folder" : "not a regular file"));
        // Writing in place used to fail on a write-protected MP3: a rename
        // would replace it all the same.
        if (::access(job.output.c_str(), W_OK) != 0) {
            const int error = errno;
            return Failure(job, FailureKind::Output, job.output + ": " + std::strerror(error), error);
        }
    }

    CreateOutputFolder(job.output);
    OutputFile output(job.output,
                      job.abandonedSwept ? AbandonedSweep::AlreadyDone : AbandonedSweep::ThisOutput);
    if (!output.valid())
        return Failure(job, FailureKind::Output, output.error());

    Encoded encoded;
    if (job.replayGain)
        encoded.loudness = std::make_shared<TrackLoudness>();
    std::optional<EncodeVerdict> failed = EncodeSource(job, output, progress, encoded);
    EncodeVerdict verdict = failed ? std::move(*failed)
                                   : Finish(job, output, encoded, stopRequested && stopRequested());
    verdict.pcmTotal = encoded.pcmTotal;
    if (verdict.result == EncodeResult::Stopped)
        verdict.failure = {FailureKind::Stopped, 0, job.source, job.output, verdict.reason};
    const bool tagsLacking = !verdict.warning.empty() && !job.tagsBestEffort;
    // A track is never deleted on its own: its sheet and images go only once
    // every track of them is complete without a warning, which the front end
    // sees (an unproven image is such a warning).
    const bool ownFile = !IsCueTrack(job.source);
    // Only a source its reader proved complete goes.
    if (verdict.result == EncodeResult::Complete && job.deleteSource && !job.plan.sourceShared &&
        !encoded.unproven.empty()) {
        const std::string kept = job.source + ": the source is kept: " + encoded.unproven +
                                 ", so nothing proves the file whole";
        verdict.warning = verdict.warning.empty() ? kept : verdict.warning + "; " + kept;
    } else if (ownFile && verdict.result == EncodeResult::Complete && job.deleteSource &&
               !job.plan.sourceShared && !tagsLacking) {
        // The MP3 stands; the user must learn that the source does too.
        const std::string kept = DeleteEncodedSource(job.source, sourceAtStart);
        if (!kept.empty())
            verdict.warning = verdict.warning.empty() ? kept : verdict.warning + "; " + kept;
    }
    return verdict;
}
