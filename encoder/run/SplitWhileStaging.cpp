#include "SplitWhileStaging.h"

#include "support/Exception.h"
#include "encoder/source/SourceStaging.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace {

// The output as it was before the pieces wrote to it.
void Rewind(int outputHandle, off_t start)
{
    if (::ftruncate(outputHandle, start) != 0 || ::lseek(outputHandle, start, SEEK_SET) != start)
        throw Exception(FailureKind::Write, EncodeLoopText::WriteFailed, errno);
}

} // namespace

StagedSplit EncodeSplitWhileStaging(AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& progress,
                                    const TEncoderConfig& config, const SplitOptions& options)
{
    const off_t start = ::lseek(outputHandle, 0, SEEK_CUR);
    if (start < 0)
        throw Exception(FailureKind::Write, EncodeLoopText::WriteFailed, errno);
    SourceStaging staging(source);
    const std::unique_ptr<AudioSource> growing = staging.Growing();
    // A stop ends the staging too: no piece waits for frames that never come.
    TEncodeProgressEvent watch;
    if (progress)
        watch = [&](uint64_t position, uint64_t total, int in, int out, bool& stop) {
            progress(position, total, in, out, stop);
            if (stop)
                staging.Stop();
        };
    StagedSplit split;
    const uint64_t planned = growing->Layout().frames;
    // The first report comes before the pieces start, as the staging's did.
    if (watch) {
        bool stop = false;
        watch(0, source.Layout().frames * source.Layout().channels * 2, -1, -1, stop);
        if (stop) {
            split.result = SplitEncodeResult::Stopped;
            return split;
        }
    }
    try {
        split.result = EncodeSplitPieces(*growing, outputHandle, watch, config, options);
    } catch (...) {
        // The staging came first before: its failure is the one to tell. A
        // copy shorter than planned fails the pieces that read past its end:
        // they are planned again on it.
        const std::exception_ptr raised = std::current_exception();
        std::unique_ptr<AudioSource> staged = staging.Finish();
        if (!staged || staged->Layout().frames == planned)
            std::rethrow_exception(raised);
        Rewind(outputHandle, start);
        split.staged = std::move(staged);
        return split;
    }
    if (split.result == SplitEncodeResult::Stopped)
        return split;
    // Not split: the staging is the first half of the file's progress, as
    // the encode of the copy after it is the second.
    std::unique_ptr<AudioSource> staged = staging.Finish(
        split.result == SplitEncodeResult::Whole ? TEncodeProgressEvent() : progress);
    if (!staged) {
        split.result = SplitEncodeResult::Stopped;
        return split;
    }
    if (split.result == SplitEncodeResult::Refused)
        return split;
    const SourceLayout& layout = staged->Layout();
    if (split.result == SplitEncodeResult::Whole && layout.frames != planned) {
        // Planned on a length the decoder did not deliver: split again, on the copy.
        Rewind(outputHandle, start);
        split.result = SplitEncodeResult::NotSplit;
    }
    if (split.result == SplitEncodeResult::NotSplit) {
        split.staged = std::move(staged);
        return split;
    }
    const Completeness verdict = JudgeSourceEnd(staged->End(layout.frames), layout.sampleRate);
    if (!verdict.Complete())
        throw EEncodeFailed(FailureKind::CutShort, verdict.failure);
    if (options.reading)
        options.reading->unproven = verdict.unproven;
    return split;
}
