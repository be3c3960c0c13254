// Lays frames taken from several encoders out as one stream: each frame's main
// data starts as early as the bit reservoir allows (right after the previous
// frame's data, at most MaxBack() bytes before its own slot) and must end in
// its own slot. main_data_begin is written anew for every frame.
#pragma once

#include "FrameCollector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace split {

class Repacker {
public:
    // Receives finished bytes in stream order; may raise.
    using Sink = std::function<void(const uint8_t*, size_t)>;
    explicit Repacker(Sink sink);

    // Bytes of reservoir the next frame's main data can use.
    size_t Free() const;
    // Appends frame; with allowLarger a frame whose data does not fit gets the
    // next larger bit rate until it does (VBR). Raises std::logic_error when it
    // cannot fit: a stream is never written with a frame that overruns.
    void Place(const FrameCollector& from, const Frame& frame, bool allowLarger);
    // Writes every frame still held.
    void Finish();

    uint64_t Frames() const { return kbps_.size(); }
    uint64_t Bytes() const { return bytes_; }
    uint16_t MusicCrc() const { return crc_; }
    // Every frame's bit rate, in order.
    const std::vector<uint16_t>& Kbps() const { return kbps_; }

private:
    struct Pending {
        uint64_t out;          // absolute output offset of the frame
        uint64_t payload;      // payload position of its slot
        uint32_t slotOffset;
        uint32_t slotBytes;
    };
    void Flush(uint64_t payloadLimit);

    Sink sink_;
    std::vector<uint8_t> out_;  // bytes from outBase_ on, not yet sunk
    uint64_t outBase_ = 0;
    std::vector<Pending> pending_;
    uint64_t payloadEnd_ = 0;
    uint64_t dataEnd_ = 0;
    size_t maxBack_ = 511;
    uint64_t bytes_ = 0;
    uint16_t crc_ = 0;
    std::vector<uint16_t> kbps_;
};

// True when frames from, starting at index first, and every frame their
// encoder writes after them, can follow a stream that leaves free bytes of
// reservoir: simulated until the frames' own reservoir is reached (from there
// on they fit as they did in their own stream). A stream that never reaches
// it among the frames held proves nothing for the frames to come, unless
// whole says from holds the encoder's last frame.
bool FitsAfter(size_t free, const FrameCollector& from, size_t first, bool allowLarger,
               bool whole);

// CRC-16 as LAME computes its music and tag CRCs.
uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t size);

} // namespace split
