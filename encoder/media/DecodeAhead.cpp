/*
 * Runs a fill function on its own thread and hands its blocks to one reader through a ring. Decode
 * fills the slot behind the last full one; Read copies from the slot at head_ and releases it once
 * used up. Samples are copied outside the mutex, which covers the counts and flags by which a slot
 * changes hands. Read must stay on one thread at a time, as taken_ and ended_ have no lock.
 */
#include "DecodeAhead.h"

#include "encoder/source/AudioSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

DecodeAhead::DecodeAhead(uint32_t channels, Fill fill) : channels_(channels), fill_(std::move(fill))
{
    for (Block& block : ring_)
        block.samples.resize(size_t(BlockFrames) * channels_);
}

DecodeAhead::~DecodeAhead()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or the decoder could miss the wake-up between testing stop_ and
        // going to sleep.
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DecodeAhead::Decode()
{
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Sleeps only with all 8 blocks full and goes on at 4 or fewer, so one wake-up pays
            // for several blocks.
            if (filled_ == Blocks && !stop_) {
                decoderWaits_ = true;
                changed_.wait(lock, [&] { return stop_ || filled_ <= Blocks / 2; });
                decoderWaits_ = false;
            }
            if (stop_)
                return;
            // The slot stays the decoder's after unlocking, since a release adds one to head_ and
            // takes one from filled_: 6 + 3 and 7 + 2 both give slot 1.
            block = &ring_[(head_ + filled_) % Blocks];
        }
        block->ended = More;
        block->raised = nullptr;
        try {
            block->frames = fill_(block->samples.data(), BlockFrames, block->ended);
        } catch (...) {
            block->frames = 0;
            block->ended = AudioSource::ReadFailure;
            block->raised = std::current_exception();
        }
        const bool last = block->ended != More;
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            ++filled_;
            wake = readerWaits_;
        }
        if (wake)
            changed_.notify_all();
        if (last)
            return;
    }
}

int64_t DecodeAhead::Read(int16_t* into, uint32_t frames)
{
    // A thread that has finished stays joinable until joined, so this starts it only once.
    if (!thread_.joinable() && ended_ == More)
        thread_ = std::thread([this] { Decode(); });
    uint32_t done = 0;
    while (done < frames && ended_ == More) {
        {
            std::unique_lock lock(mutex_);
            if (filled_ == 0) {
                readerWaits_ = true;
                changed_.wait(lock, [&] { return filled_ > 0; });
                readerWaits_ = false;
            }
        }
        Block& block = ring_[head_];
        const uint32_t take = std::min(frames - done, block.frames - taken_);
        std::memcpy(into + size_t(done) * channels_, block.samples.data() + size_t(taken_) * channels_,
                    size_t(take) * channels_ * sizeof(int16_t));
        done += take;
        taken_ += take;
        // Frames left in the block mean that the request is filled; the block stays for the next
        // call.
        if (taken_ < block.frames)
            break;
        // The end and the exception are taken out before the slot is released, because the decoder
        // may then overwrite both.
        ended_ = block.ended;
        const std::exception_ptr raised = std::exchange(block.raised, nullptr);
        taken_ = 0;
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            head_ = (head_ + 1) % Blocks;
            --filled_;
            wake = decoderWaits_ && filled_ <= Blocks / 2;
        }
        if (wake)
            changed_.notify_all();
        // Raised once: ended_ already holds the failure, so later calls skip the loop and return
        // it.
        if (raised)
            std::rethrow_exception(raised);
    }
    // A call that its frames fill is whole; the next one meets the failure.
    return ended_ < 0 && done < frames ? ended_ : int64_t(done);
}
