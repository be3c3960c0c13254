// The split encode of a source that cannot be read from any position: its
// pieces read the staged copy while it grows, instead of after it.
#pragma once

#include "encoder/MP3export.h"

#include <memory>

struct StagedSplit {
    SplitEncodeResult result = SplitEncodeResult::NotSplit;
    // With NotSplit, the whole staged copy, to encode as before: the source
    // was not split, or ended elsewhere than the length its pieces were
    // planned on (the output is back where it started).
    std::unique_ptr<AudioSource> staged;
};

// Stages source on a thread of its own and splits it as EncodeSourceSplit
// does, on the length the source announces; its progress counts the encoded
// PCM. A failure of the staging is the file's (raised as SourceStaging's
// Finish raises it) even when a piece failed too; the copy is judged as the
// staging proved its source. Stopped also for a stop while the copy was
// finished for a NotSplit.
StagedSplit EncodeSplitWhileStaging(AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& progress,
                                    const TEncoderConfig& config, const SplitOptions& options);
