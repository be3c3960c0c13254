// Decoded PCM a few blocks ahead of its reader, filled on a thread of its
// own: the encoder works on one block while a second core decodes the next.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DecodeAhead {
public:
    // What a fill leaves in ended while the audio goes on.
    static constexpr int64_t More = 1;
    // Writes up to frames frames into into and returns how many; fewer only
    // with ended set to 0 (the audio's end) or to a failure of AudioSource,
    // which comes after the frames written. Called on the decoding thread.
    using Fill = std::function<uint32_t(int16_t* into, uint32_t frames, int64_t& ended)>;

    // The thread starts with the first Read, so that a source only described
    // decodes nothing.
    DecodeAhead(uint32_t channels, Fill fill);
    // Stops the thread wherever it is and waits for it.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // As AudioSource::Read: up to frames frames, fewer only at the end, 0
    // after it; a failure once a call wants more than the frames before it,
    // and from then on. What a fill raised is raised here, where it would
    // have been raised without the thread.
    int64_t Read(int16_t* into, uint32_t frames);

private:
    static constexpr uint32_t BlockFrames = 4096;
    static constexpr size_t Blocks = 8;

    struct Block {
        std::vector<int16_t> samples;
        uint32_t frames = 0;
        int64_t ended = More;
        std::exception_ptr raised;
    };

    void Decode();

    const uint32_t channels_;
    const Fill fill_;
    // Blocks [head_, head_ + filled_) are the reader's, the others the
    // decoder's; only the counts are shared, under mutex_.
    std::array<Block, Blocks> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t head_ = 0;
    size_t filled_ = 0;
    bool stop_ = false;
    // Who sleeps: the other side wakes it only then, and the decoder only once
    // half the ring is free, so that neither pays a wake-up per block.
    bool readerWaits_ = false;
    bool decoderWaits_ = false;
    // The reader's own: frames of ring_[head_] handed out, the end it met.
    uint32_t taken_ = 0;
    int64_t ended_ = More;
    std::thread thread_;
};
