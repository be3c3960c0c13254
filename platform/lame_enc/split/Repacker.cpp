#include "Repacker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace split {

namespace {

// The largest Layer III bit rate index.
constexpr int TopBitrateIndex = 14;

// The header fit for data bytes after free bytes of reservoir, or none.
bool FitHeader(FrameHeader& header, size_t free, size_t dataBytes, bool allowLarger)
{
    while (dataBytes > free + header.SlotBytes()) {
        if (!allowLarger || header.bitrateIndex >= TopBitrateIndex)
            return false;
        ++header.bitrateIndex;
    }
    return true;
}

} // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t size)
{
    // A byte at a time: bit by bit, the music CRC of every joined byte cost
    // the caller's thread about 1 % of a core beside the encoders.
    static constexpr auto Table = [] {
        std::array<uint16_t, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            auto value = uint16_t(byte);
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? uint16_t(value >> 1 ^ 0xA001) : uint16_t(value >> 1);
            table[byte] = value;
        }
        return table;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = uint16_t(crc >> 8 ^ Table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

Repacker::Repacker(Sink sink) : sink_(std::move(sink)) {}

size_t Repacker::Free() const
{
    // Only slots still held can take data: frames that reach back less (MPEG-2
    // before an MPEG-1 frame) have let the bytes before them be written out.
    const uint64_t held = pending_.empty() ? 0 : payloadEnd_ - pending_.front().payload;
    return size_t(std::min({uint64_t(maxBack_), payloadEnd_ - dataEnd_, held}));
}

void Repacker::Place(const FrameCollector& from, const Frame& frame, bool allowLarger)
{
    FrameHeader header = frame.header;
    maxBack_ = header.MaxBack();
    const size_t free = Free();
    if (!FitHeader(header, free, frame.dataBytes, allowLarger))
        throw std::logic_error("a frame's main data does not fit at a join");

    const uint64_t out = outBase_ + out_.size();
    const size_t slotOffset = header.SlotOffset();
    const size_t frameBytes = header.FrameBytes();
    out_.insert(out_.end(), from.Head(frame), from.Head(frame) + slotOffset);
    out_.resize(out_.size() + (frameBytes - slotOffset), 0);
    uint8_t* const head = out_.data() + (out - outBase_);
    WriteBitrateIndex(head, header.bitrateIndex);
    SetMainDataBegin(header, head + slotOffset - header.SideInfoBytes(), free);
    pending_.push_back({out, payloadEnd_, uint32_t(slotOffset), uint32_t(frameBytes - slotOffset)});
    kbps_.push_back(uint16_t(header.Kbps()));

    // The data from the first free byte on, across the held slots.
    dataEnd_ = payloadEnd_ - free;
    payloadEnd_ += frameBytes - slotOffset;
    const uint8_t* data = from.Data(frame);
    size_t left = frame.dataBytes;
    for (const Pending& slot : pending_) {
        if (left == 0)
            break;
        const uint64_t slotEnd = slot.payload + slot.slotBytes;
        if (slotEnd <= dataEnd_)
            continue;
        const uint64_t within = dataEnd_ - slot.payload;
        const size_t take = size_t(std::min<uint64_t>(left, slot.slotBytes - within));
        std::memcpy(out_.data() + (slot.out - outBase_) + slot.slotOffset + within, data, take);
        data += take;
        left -= take;
        dataEnd_ += take;
    }
    // What the next frame cannot reach any more is final.
    Flush(std::max(dataEnd_, payloadEnd_ > maxBack_ ? payloadEnd_ - maxBack_ : 0));
}

void Repacker::Flush(uint64_t payloadLimit)
{
    size_t done = 0;
    while (done < pending_.size() &&
           pending_[done].payload + pending_[done].slotBytes <= payloadLimit)
        ++done;
    if (done == 0)
        return;
    const uint64_t end = done < pending_.size() ? pending_[done].out : outBase_ + out_.size();
    const size_t count = size_t(end - outBase_);
    crc_ = Crc16(crc_, out_.data(), count);
    bytes_ += count;
    sink_(out_.data(), count);
    out_.erase(out_.begin(), out_.begin() + long(count));
    outBase_ = end;
    pending_.erase(pending_.begin(), pending_.begin() + long(done));
}

void Repacker::Finish()
{
    Flush(payloadEnd_);
}

bool FitsAfter(size_t free, const FrameCollector& from, size_t first, bool allowLarger,
               bool whole)
{
    for (size_t i = first; i < from.Count(); ++i) {
        const Frame& frame = from[i];
        // The stream before the join may have reached back farther.
        free = std::min(free, frame.header.MaxBack());
        if (free >= frame.ownBegin)
            return true;
        FrameHeader header = frame.header;
        if (!FitHeader(header, free, frame.dataBytes, allowLarger))
            return false;
        free = std::min(header.MaxBack(), free + header.SlotBytes() - frame.dataBytes);
    }
    // Short of its own reservoir at the last frame held, the stream's next
    // frame may need more than it will find (noise keeps a CBR encoder's
    // reservoir where it started for minutes).
    return whole;
}

} // namespace split
