// The loudness of a split encode: each piece's reader passes what it reads
// through a meter of the piece's own part, led in on the whole file's grid.
#pragma once

#include "ReplayGain.h"
#include "platform/lame_enc/split/SplitEncoder.h"

#include <map>
#include <memory>
#include <mutex>

class PieceLoudness {
public:
    // channels and rate of what the readers deliver.
    PieceLoudness(uint32_t channels, uint32_t rate) : channels_(channels), rate_(rate) {}

    // reader, which starts at piece.firstFrame, measuring as it is read.
    // Called on the split encoder's worker threads.
    std::unique_ptr<split::PcmReader> Measure(const split::PieceInput& piece,
                                              std::unique_ptr<split::PcmReader> reader);

    // The pieces' meters in the order of the input, once every reader is gone.
    TrackLoudness Take();

private:
    const uint32_t channels_;
    const uint32_t rate_;
    std::mutex mutex_;
    std::map<uint64_t, std::unique_ptr<LoudnessMeter>> meters_; // by the piece's own start
};
