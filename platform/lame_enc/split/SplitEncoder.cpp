#include "SplitEncoder.h"

#include "FrameCollector.h"
#include "platform/lame_enc/LameSetup.h"
#include "LameTag.h"
#include "Repacker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

namespace split {

namespace {

// Frames each later piece's encoder runs before its cut, and each earlier
// piece past it.
struct Margins {
    int64_t prime;
    int64_t overlap;
};
// CBR: enough priming for the bit reservoir, not only filterbank and
// psychoacoustics, to reach a single stream's state, so the frames after the
// cut come out alike; the overlap is where a CBR join may move.
constexpr Margins CbrMargins{100, 24};
// VBR quantizes each frame for itself, so only filterbank and psychoacoustics
// need priming (the frames after the cut decode as a single stream's from 3
// frames on); a VBR join never moves, a frame that does not fit takes a
// larger rate. 20 frames last at least 480 ms at every MP3 rate: the 400 ms
// a loudness meter reads before its part come from the priming.
constexpr Margins VbrMargins{20, 0};
constexpr auto ReportEvery = std::chrono::milliseconds(100);
constexpr auto GrowEvery = std::chrono::milliseconds(10);
constexpr int64_t NoEnd = std::numeric_limits<int64_t>::max();

// The output's frame grid in the input's terms.
struct Grid {
    int64_t inRate = 0;
    int64_t outRate = 0;
    int64_t frameSamples = 0;
    // Frames between the starts an encoder may have: there the input position
    // is whole and a CBR encoder's padding bits fall as a single stream's do.
    int64_t step = 1;

    uint64_t InputAt(int64_t frame) const
    {
        return uint64_t(frame * frameSamples * inRate / outRate);
    }
};

class Piece {
public:
    // Encodes from frame firstFrame; the piece's own part runs from frame
    // ownFrom to ownTo (NoEnd: the end of the input).
    Piece(const SplitRequest& request, const Grid& grid, int64_t firstFrame, int64_t ownFrom, int64_t ownTo)
        : request_(request), firstFrame_(firstFrame), position_(grid.InputAt(firstFrame)),
          channels_(EncoderChannels(request.config)),
          frames_(request.config.bWriteVBRHeader != 0), pcm_(size_t(FrameSamples) * channels_),
          mp3_(OutputBufferSize)
    {
        lame_.reset(lame_init());
        if (!lame_)
            throw std::bad_alloc();
        if (ConfigureLame(lame_.get(), request.config, channels_) != BE_ERR_SUCCESSFUL)
            throw std::runtime_error("the encoder refused the settings for a piece");
        reader_ = request.open(
            {position_, grid.InputAt(ownFrom), ownTo == NoEnd ? UINT64_MAX : grid.InputAt(ownTo)});
        if (!reader_)
            throw std::runtime_error("the source cannot be opened for a piece");
    }

    // Encodes until frame (a whole-stream index) is collected, or, at the
    // source's end, flushes. Returns early when stop is set.
    void EncodeThrough(int64_t frame, const std::atomic<bool>& stop, std::atomic<uint64_t>& done)
    {
        while (!Has(frame) && !flushed_) {
            if (stop.load(std::memory_order_relaxed))
                return;
            if (position_ >= request_.totalFrames) {
                Collect(lame_encode_flush(lame_.get(), mp3_.data(), int(mp3_.size())));
                frames_.Finish();
                flushed_ = true;
                return;
            }
            const auto wanted =
                uint32_t(std::min<uint64_t>(FrameSamples, request_.totalFrames - position_));
            const uint32_t got = reader_->Read(pcm_.data(), wanted);
            if (got != wanted)
                throw std::runtime_error("the audio ends before the length it announces");
            Collect(EncodeFrames(lame_.get(), channels_, pcm_.data(), int(got), mp3_.data(),
                                 int(mp3_.size())));
            position_ += got;
            done.fetch_add(got, std::memory_order_relaxed);
        }
    }

    bool Has(int64_t frame) const
    {
        return frame >= firstFrame_ && frame - firstFrame_ < int64_t(frames_.Count());
    }
    const Frame& At(int64_t frame) const { return frames_[size_t(frame - firstFrame_)]; }
    size_t IndexOf(int64_t frame) const { return size_t(frame - firstFrame_); }
    const FrameCollector& Frames() const { return frames_; }
    // Every frame of the piece's encoder is collected.
    bool Whole() const { return flushed_; }
    lame_global_flags* Lame() const { return lame_.get(); }

private:
    void Collect(int bytes)
    {
        if (bytes < 0)
            throw std::runtime_error("the encoder failed on a piece");
        frames_.Add(mp3_.data(), size_t(bytes));
    }

    const SplitRequest& request_;
    int64_t firstFrame_;
    uint64_t position_;
    uint32_t channels_;
    LameHandle lame_;
    std::unique_ptr<PcmReader> reader_;
    FrameCollector frames_;
    std::vector<int16_t> pcm_;
    std::vector<uint8_t> mp3_;
    bool flushed_ = false;
};

struct Plan {
    std::vector<int64_t> cuts;   // first frame of each piece's own part; cuts[0] == 0
    std::vector<int64_t> starts; // where each piece's encoder starts
    int64_t overlap = 0;         // frames each piece but the last runs past its end
};

// The encoder's start and the cut of a piece beginning near frame cut: the
// start on the grid nearest to the priming frames before it, and the cut after
// those frames, so that no piece primes more than it must.
std::pair<int64_t, int64_t> StartAndCut(double cut, const Grid& grid, int64_t prime)
{
    const int64_t ideal = std::llround(cut) - prime;
    const int64_t start = std::max<int64_t>(0, (ideal + grid.step / 2) / grid.step * grid.step);
    return {start, start + prime};
}

// Pieces of the given relative weights, cut so that each does as much work
// as its weight asks, its priming and overlap frames counted; empty when a
// piece would own less than minOwn frames.
Plan CutPieces(const std::vector<double>& weights, int64_t totalOut, int64_t minOwn,
               const Grid& grid, const Margins& margins)
{
    const auto count = int64_t(weights.size());
    const double work = double(totalOut + (count - 1) * (margins.prime + margins.overlap)) /
                        std::accumulate(weights.begin(), weights.end(), 0.0);
    Plan plan;
    plan.overlap = margins.overlap;
    plan.cuts.push_back(0);
    plan.starts.push_back(0);
    double cut = 0;
    for (int64_t k = 0; k + 1 < count; ++k) {
        cut += work * weights[size_t(k)] - (k > 0 ? margins.prime : 0) - margins.overlap;
        const auto [start, at] = StartAndCut(cut, grid, margins.prime);
        if (at - plan.cuts.back() < minOwn || start <= plan.starts.back())
            return {};
        plan.cuts.push_back(at);
        plan.starts.push_back(start);
    }
    if (totalOut - plan.cuts.back() < minOwn)
        return {};
    return plan;
}

// The work of each of count pieces relative to the others, such that threads
// taking them in turn end together. Beyond one round, the last round's pieces
// do half the work of the others, so that where the music makes some pieces
// dearer (VBR) the threads still end close together. A count that is not a
// multiple of the threads ends with single pieces after double ones: a thread
// that takes a single one takes a second.
std::vector<double> Weights(int64_t count, int64_t threads)
{
    std::vector<double> weights(size_t(count), 1.0);
    const int64_t rest = count % threads;
    if (rest == 0 && count >= 2 * threads)
        std::fill(weights.end() - threads, weights.end(), 0.5);
    else if (rest != 0 && count > threads)
        std::fill(weights.end() - threads - rest, weights.end() - 2 * rest, 2.0);
    return weights;
}

// Pieces of at most maxPiece (unless that makes them shorter than minPiece),
// their work balanced over the threads.
Plan MakePlan(const SplitRequest& request, const Grid& grid)
{
    const auto totalOut = int64_t(request.totalFrames * uint64_t(grid.outRate) /
                                  uint64_t(grid.inRate) / uint64_t(grid.frameSamples));
    const double framesPerSecond = double(grid.outRate) / double(grid.frameSamples);
    const Margins margins = request.config.bEnableVBR ? VbrMargins : CbrMargins;
    const auto minPiece =
        std::max<int64_t>(2 * (margins.prime + margins.overlap),
                          int64_t(request.minPieceSeconds * framesPerSecond));
    const auto maxPiece = std::max(minPiece, int64_t(request.maxPieceSeconds * framesPerSecond));
    const int64_t threads = std::max(1u, request.threads);
    // One round when its pieces fit in maxPiece; else rounds of whole pieces
    // of at most maxPiece and the half round.
    const int64_t round = maxPiece * threads;
    const int64_t rounds = totalOut <= round ? 1 : (2 * totalOut + round) / (2 * round) + 1;
    for (int64_t count = std::min(rounds * threads, totalOut / minPiece); count >= 2; --count) {
        if (Plan plan = CutPieces(Weights(count, threads), totalOut, minPiece / 2, grid, margins);
            !plan.cuts.empty())
            return plan;
        const std::vector<double> equal(size_t(count), 1.0);
        if (Plan plan = CutPieces(equal, totalOut, minPiece / 2, grid, margins); !plan.cuts.empty())
            return plan;
    }
    return {};
}

// The worker pool's shared state; the caller's thread takes finished pieces
// in order.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Piece>> done;
    size_t next = 0;
    size_t taken = 0; // pieces the caller has taken; bounds what waits in memory
    std::exception_ptr error;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> encoded{0};
};

void Work(const SplitRequest& request, const Grid& grid, const Plan& plan, Pool& pool,
          size_t window)
{
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(pool.mutex);
            pool.changed.wait(lock, [&] {
                return pool.stop || pool.error || pool.next >= plan.cuts.size() ||
                       pool.next < pool.taken + window;
            });
            if (pool.stop || pool.error || pool.next >= plan.cuts.size())
                return;
            index = pool.next++;
        }
        try {
            const bool last = index + 1 == plan.cuts.size();
            auto piece = std::make_unique<Piece>(request, grid, plan.starts[index], plan.cuts[index],
                                                 last ? NoEnd : plan.cuts[index + 1]);
            piece->EncodeThrough(last ? NoEnd : plan.cuts[index + 1] + plan.overlap, pool.stop,
                                 pool.encoded);
            const std::lock_guard lock(pool.mutex);
            pool.done[index] = std::move(piece);
            pool.changed.notify_all();
        } catch (...) {
            const std::lock_guard lock(pool.mutex);
            if (!pool.error)
                pool.error = std::current_exception();
            pool.changed.notify_all();
            return;
        }
    }
}

// Sets stop and wakes the workers on every way out, before they are joined.
struct StopOnExit {
    Pool& pool;
    ~StopOnExit()
    {
        {
            const std::lock_guard lock(pool.mutex);
            pool.stop = true;
        }
        pool.changed.notify_all();
    }
};

} // namespace

SplitResult EncodeSplit(const SplitRequest& request)
{
    SplitResult result;
    const BE_LHV1& config = request.config;
    if (request.threads < 2 || request.totalFrames == 0 || config.bCRC || !request.open ||
        !request.write)
        return result;
    Grid grid;
    {
        const uint32_t channels = EncoderChannels(config);
        const LameHandle probe(lame_init());
        if (!probe)
            throw std::bad_alloc();
        if (ConfigureLame(probe.get(), config, channels) != BE_ERR_SUCCESSFUL) {
            result.outcome = SplitOutcome::Refused;
            return result;
        }
        grid.inRate = lame_get_in_samplerate(probe.get());
        grid.outRate = lame_get_out_samplerate(probe.get());
        grid.frameSamples = lame_get_framesize(probe.get());
        if (grid.inRate <= 0 || grid.outRate <= 0 || grid.frameSamples <= 0)
            return result;
        const int64_t whole = grid.frameSamples * grid.inRate;
        grid.step = grid.outRate / std::gcd(whole, grid.outRate);
        if (!config.bEnableVBR) {
            // LAME pads a CBR frame whenever the bytes it owes reach a whole one.
            const int64_t perKbps = grid.frameSamples * 125;
            const int64_t owed = perKbps * lame_get_brate(probe.get()) % grid.outRate;
            if (owed != 0)
                grid.step = std::lcm(grid.step, grid.outRate / std::gcd(owed, grid.outRate));
        }
    }
    result.frameSamples = int(grid.frameSamples);
    const Plan plan = MakePlan(request, grid);
    if (plan.cuts.empty())
        return result;

    const bool vbr = config.bEnableVBR != 0;
    const size_t window = request.threads + 1;
    Pool pool;
    pool.done.resize(plan.cuts.size());
    const size_t maxWorkers = std::min<size_t>(request.threads, plan.cuts.size());
    std::vector<std::jthread> workers;
    workers.reserve(maxWorkers);
    const StopOnExit stopOnExit{pool};
    const auto addWorkers = [&](size_t count) {
        for (size_t i = 0; i < count && workers.size() < maxWorkers; ++i)
            workers.emplace_back([&] {
                Work(request, grid, plan, pool, window);
                // Every worker gives its thread back as it ends, whatever
                // ended it: one that waited for memory when the split ended
                // is as free as one that found no piece left.
                if (request.threadDone)
                    request.threadDone();
            });
    };
    addWorkers(request.startThreads ? request.startThreads : request.threads);

    auto lastReport = std::chrono::steady_clock::now();
    auto lastAsked = lastReport - GrowEvery;
    // Whether threads may still come for pieces nobody took yet: they are
    // then asked for often, as other files end.
    const auto mayGrow = [&] {
        if (workers.size() >= maxWorkers || !request.moreThreads)
            return false;
        const std::lock_guard lock(pool.mutex);
        return pool.next < plan.cuts.size();
    };
    // False when a stop was asked for.
    const auto report = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAsked >= GrowEvery && mayGrow()) {
            lastAsked = now;
            addWorkers(request.moreThreads(unsigned(maxWorkers - workers.size())));
        }
        if (now - lastReport < ReportEvery)
            return !pool.stop;
        lastReport = now;
        const uint64_t encoded = std::min(pool.encoded.load(), request.totalFrames);
        if (request.progress && request.progress(encoded))
            pool.stop = true;
        return !pool.stop;
    };
    const auto take = [&](size_t index) -> std::unique_ptr<Piece> {
        for (;;) {
            const auto period = mayGrow() ? GrowEvery : ReportEvery;
            {
                std::unique_lock lock(pool.mutex);
                pool.changed.wait_for(lock, period,
                                      [&] { return pool.error || pool.done[index]; });
                if (pool.error)
                    std::rethrow_exception(pool.error);
                if (pool.done[index]) {
                    pool.taken = index + 1;
                    pool.changed.notify_all();
                    return std::move(pool.done[index]);
                }
            }
            if (!report())
                return nullptr;
        }
    };

    Repacker out(request.write);
    std::unique_ptr<Piece> current = take(0);
    if (!current) {
        result.outcome = SplitOutcome::Stopped;
        return result;
    }
    const std::vector<uint8_t> placeholder = current->Frames().TagFrame();
    if (config.bWriteVBRHeader && !placeholder.empty())
        request.write(placeholder.data(), placeholder.size());

    int64_t frame = 0;
    // The current piece's frame, its encoder carried on when it has not got there.
    const auto place = [&](Piece& piece, int64_t at) {
        if (!piece.Has(at))
            piece.EncodeThrough(at, pool.stop, pool.encoded);
        if (pool.stop)
            return false;
        if (!piece.Has(at))
            throw std::logic_error("a piece ended before its join");
        out.Place(piece.Frames(), piece.At(at), vbr);
        return (at & 1023) != 0 || report();
    };
    for (size_t k = 1; k < plan.cuts.size(); ++k) {
        std::unique_ptr<Piece> next = take(k);
        if (!next) {
            result.outcome = SplitOutcome::Stopped;
            return result;
        }
        for (; frame < plan.cuts[k]; ++frame)
            if (!place(*current, frame)) {
                result.outcome = SplitOutcome::Stopped;
                return result;
            }
        // Until the next piece fits, the current one's encoder carries on as
        // the one stream it is; one that runs past every frame the next piece
        // encoded takes that piece's part too and meets the piece after it.
        bool joined = false;
        for (; next->Has(frame); ++frame) {
            joined = FitsAfter(out.Free(), next->Frames(), next->IndexOf(frame), vbr, next->Whole());
            if (joined)
                break;
            if (!place(*current, frame)) {
                result.outcome = SplitOutcome::Stopped;
                return result;
            }
        }
        if (joined) {
            result.joins.push_back(frame);
            current = std::move(next);
        }
    }
    current->EncodeThrough(NoEnd, pool.stop, pool.encoded);
    if (pool.stop) {
        result.outcome = SplitOutcome::Stopped;
        return result;
    }
    for (; current->Has(frame); ++frame)
        if (!place(*current, frame)) {
            result.outcome = SplitOutcome::Stopped;
            return result;
        }
    out.Finish();

    if (config.bWriteVBRHeader && !placeholder.empty()) {
        std::vector<uint8_t> tag(placeholder.size() + 1024);
        const size_t size = lame_get_lametag_frame(current->Lame(), tag.data(), tag.size());
        tag.resize(size <= tag.size() ? size : 0);
        const JoinedFigures joined{out.Frames(), out.Bytes(), out.MusicCrc(), &out.Kbps()};
        if (!RewriteTag(tag, current->Frames().Count(), current->Frames().OwnBytes(), joined))
            throw std::runtime_error("the header frame cannot be rewritten");
        result.tagFrame = std::move(tag);
    }
    if (request.progress)
        request.progress(request.totalFrames);
    result.outcome = SplitOutcome::Complete;
    return result;
}

int EncodedSampleRate(const BE_LHV1& config)
{
    const LameHandle probe(lame_init());
    if (!probe || ConfigureLame(probe.get(), config, EncoderChannels(config)) != BE_ERR_SUCCESSFUL)
        return 0;
    return lame_get_out_samplerate(probe.get());
}

} // namespace split
