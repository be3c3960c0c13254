/*
 * Turns encoder output that arrives in pieces of any size into frames whose main data is stored
 * contiguously. Add buffers bytes until a frame is complete, then hands it to Take, which checks
 * its back reference against earlier slots and copies head and data into one shared store. Finish
 * belongs after the last Add, since only then is a leftover partial frame an error.
 */
#include "FrameCollector.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace split {

namespace {

// Enough history for the farthest main_data_begin, with room to trim rarely.
constexpr size_t KeepReservoir = 4096;

} // namespace

void FrameCollector::Add(const uint8_t* bytes, size_t size)
{
    pending_.insert(pending_.end(), bytes, bytes + size);
    size_t at = 0;
    while (pending_.size() - at >= 4) {
        const auto header = ParseHeader(pending_.data() + at);
        if (!header)
            throw std::runtime_error("the encoder wrote something that is not an MP3 frame");
        const size_t frameBytes = header->FrameBytes();
        if (pending_.size() - at < frameBytes)
            break;
        Take(pending_.data() + at, *header);
        at += frameBytes;
    }
    pending_.erase(pending_.begin(), pending_.begin() + long(at));
}

void FrameCollector::Finish() const
{
    if (!pending_.empty())
        throw std::runtime_error("the encoder's output ends inside a frame");
}

void FrameCollector::Take(const uint8_t* frame, const FrameHeader& header)
{
    const size_t frameBytes = header.FrameBytes();
    // The flag is spent on the first frame whatever it holds, so a later all-zero frame still
    // counts as audio.
    const bool first = std::exchange(first_, false);
    if (first && (IsTagFrame(header, frame, frameBytes) ||
                  std::all_of(frame + 4, frame + frameBytes, [](uint8_t b) { return b == 0; }))) {
        tag_.assign(frame, frame + frameBytes);
        return;
    }
    // Repacker rewrites main_data_begin and the bit rate index, which the CRC covers, without
    // recomputing it.
    if (header.crc)
        throw std::runtime_error("frames with a CRC cannot be joined");
    ownBytes_ += frameBytes;
    const size_t slotOffset = header.SlotOffset();
    const uint8_t* side = frame + slotOffset - header.SideInfoBytes();
    const size_t begin = MainDataBegin(header, side);
    const size_t bytes = MainDataBytes(header, side);
    if (begin > reservoir_.size())
        throw std::runtime_error("a frame reaches back before the stream began");
    // A join proven to fit relies on the frames' main data never overlapping.
    if (begin > unused_)
        throw std::runtime_error("a frame's main data begins inside the frame before it");
    const size_t slot = frameBytes - slotOffset;
    if (bytes > begin + slot)
        throw std::runtime_error("a frame's main data runs past its frame");
    // With begin 100, a 300-byte slot and 250 data bytes, 100 come from the reservoir and 150 from
    // the slot; the 150 left over are the farthest the next frame may reach back.
    unused_ = begin + slot - bytes;

    Frame parsed;
    parsed.header = header;
    parsed.ownBegin = uint32_t(begin);
    parsed.dataBytes = uint32_t(bytes);
    // Offsets rather than pointers, because store_ may reallocate as it grows.
    parsed.head = uint32_t(store_.size());
    store_.insert(store_.end(), frame, frame + slotOffset);
    parsed.data = uint32_t(store_.size());
    // From the reservoir first, then from the frame's own slot.
    const size_t fromReservoir = std::min(begin, bytes);
    const size_t reservoirStart = reservoir_.size() - begin;
    store_.insert(store_.end(), reservoir_.begin() + long(reservoirStart),
                  reservoir_.begin() + long(reservoirStart + fromReservoir));
    store_.insert(store_.end(), frame + slotOffset, frame + slotOffset + (bytes - fromReservoir));
    frames_.push_back(parsed);

    reservoir_.insert(reservoir_.end(), frame + slotOffset, frame + frameBytes);
    // Trimming from above 8192 bytes down to 4096 still leaves more than the 511 that MaxBack()
    // allows.
    if (reservoir_.size() > 2 * KeepReservoir)
        reservoir_.erase(reservoir_.begin(), reservoir_.end() - long(KeepReservoir));
}

} // namespace split
