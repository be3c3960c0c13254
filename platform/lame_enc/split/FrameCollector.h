// Splits one encoder's output into frames and lifts each frame's main data
// out of the bit reservoir, so that it can be laid out again elsewhere.
#pragma once

#include "Mp3Frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace split {

struct Frame {
    FrameHeader header;
    uint32_t head = 0;      // offset of header, CRC and side information in the store
    uint32_t data = 0;      // offset of the main data in the store
    uint32_t dataBytes = 0;
    uint32_t ownBegin = 0;  // main_data_begin in the encoder's own stream
};

class FrameCollector {
public:
    // headerFrameFirst: the encoder starts with a header frame to be filled in
    // later (LAME's placeholder, all zeros after its header), kept apart.
    explicit FrameCollector(bool headerFrameFirst = false) : first_(headerFrameFirst) {}

    // Takes the next bytes of the encoder's output; whole frames are parsed,
    // the rest waits for more. Raises std::runtime_error on anything that is
    // not a valid Layer III stream.
    void Add(const uint8_t* bytes, size_t size);
    // Raises when bytes are left over that are not a whole frame.
    void Finish() const;

    size_t Count() const { return frames_.size(); }
    const Frame& operator[](size_t index) const { return frames_[index]; }
    const uint8_t* Head(const Frame& frame) const { return store_.data() + frame.head; }
    const uint8_t* Data(const Frame& frame) const { return store_.data() + frame.data; }
    // The header frame the stream began with, if any.
    const std::vector<uint8_t>& TagFrame() const { return tag_; }
    // Audio frames and bytes as the encoder wrote them.
    uint64_t OwnBytes() const { return ownBytes_; }

private:
    void Take(const uint8_t* frame, const FrameHeader& header);

    std::vector<uint8_t> pending_;
    std::vector<uint8_t> reservoir_; // the encoder's recent slot bytes
    std::vector<uint8_t> store_;
    std::vector<Frame> frames_;
    std::vector<uint8_t> tag_;
    uint64_t ownBytes_ = 0;
    size_t unused_ = 0; // slot bytes after the last frame's main data
    bool first_;
};

} // namespace split
