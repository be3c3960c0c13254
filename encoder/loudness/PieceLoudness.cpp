/*
 * Measures a split encode while its pieces are being read. Measure wraps a piece's reader in one
 * that hands the same PCM on unchanged and feeds the piece's meter on the way. The meters belong
 * to the map, and the wrapping readers only refer to them, so Take, which moves them out, must
 * come after the last read. The mutex guards the map alone; a meter is fed without it, by its own
 * reader.
 */
#include "PieceLoudness.h"

#include <algorithm>

namespace {

class MeasuredReader : public split::PcmReader {
public:
    MeasuredReader(std::unique_ptr<split::PcmReader> reader, LoudnessMeter& meter, uint32_t channels,
                   uint64_t position, uint64_t leadFrom, uint64_t from, uint64_t to)
        : reader_(std::move(reader)), meter_(meter), channels_(channels), position_(position),
          leadFrom_(leadFrom), from_(from), to_(to)
    {
    }

    uint32_t Read(int16_t* into, uint32_t frames) override
    {
        const uint32_t got = reader_->Read(into, frames);
        const uint64_t end = position_ + got;
        // The frames of [first, last) that this read delivered.
        const auto part = [&](uint64_t first, uint64_t last) {
            // Clamping both ends to this read leaves an empty range when they don't overlap. With
            // position_ 1000, got 500, leadFrom_ 800 and from_ 1200, the lead-in is the first 200
            // frames; with to_ 5000, the own part is the other 300.
            const uint64_t a = std::clamp(first, position_, end);
            const uint64_t b = std::clamp(last, position_, end);
            return std::pair{into + (a - position_) * channels_, size_t(b > a ? b - a : 0)};
        };
        // Lead-in goes first: one read can hold both, and the meter's filters need the frames in
        // stream order.
        if (const auto [pcm, count] = part(leadFrom_, from_); count)
            meter_.LeadIn(pcm, count);
        if (const auto [pcm, count] = part(from_, to_); count)
            meter_.Add(pcm, count);
        position_ = end;
        return got;
    }

private:
    std::unique_ptr<split::PcmReader> reader_;
    LoudnessMeter& meter_;
    const uint32_t channels_;
    uint64_t position_;
    const uint64_t leadFrom_, from_, to_;
};

} // namespace

std::unique_ptr<split::PcmReader> PieceLoudness::Measure(const split::PieceInput& piece,
                                                         std::unique_ptr<split::PcmReader> reader)
{
    LoudnessMeter* meter = nullptr;
    {
        // Built before the lock is taken, so that workers don't wait for each other's setup.
        auto made = std::make_unique<LoudnessMeter>(channels_, rate_);
        const std::lock_guard lock(mutex_);
        // The pointer stays good while other pieces are inserted, since the map holds the meter by
        // unique_ptr.
        meter = (meters_[piece.ownFrom] = std::move(made)).get();
    }
    // Pieces start encoding seconds before their own part: the lead-in is
    // read anyway, and at worst starts where the reader does.
    const uint64_t leadFrom = std::max(LeadInStart(piece.ownFrom, rate_), piece.firstFrame);
    return std::make_unique<MeasuredReader>(std::move(reader), *meter, channels_, piece.firstFrame, leadFrom,
                                            piece.ownFrom, piece.ownTo);
}

TrackLoudness PieceLoudness::Take()
{
    TrackLoudness track;
    const std::lock_guard lock(mutex_);
    for (auto& [start, meter] : meters_)
        track.meters.push_back(std::move(*meter));
    meters_.clear();
    return track;
}
