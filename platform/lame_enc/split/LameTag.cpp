#include "LameTag.h"

#include "Mp3Frame.h"
#include "Repacker.h"

#include <algorithm>
#include <cstring>

namespace split {

namespace {

constexpr uint32_t HasFrames = 1;
constexpr uint32_t HasBytes = 2;
constexpr uint32_t HasToc = 4;
constexpr uint32_t HasQuality = 8;
constexpr size_t TocEntries = 100;
// Offsets inside LAME's extension, which follows the Xing fields.
constexpr size_t MusicLengthAt = 28;
constexpr size_t MusicCrcAt = 32;
constexpr size_t TagCrcAt = 34;
constexpr size_t ExtensionBytes = 36;

uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void WriteBE32(uint8_t* p, uint64_t value)
{
    const auto v = uint32_t(std::min<uint64_t>(value, UINT32_MAX));
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Shifts a stored count by what the joined stream has more than the encoder.
void Adjust(uint8_t* field, uint64_t own, uint64_t joined)
{
    const int64_t value = int64_t(ReadBE32(field)) - int64_t(own) + int64_t(joined);
    WriteBE32(field, uint64_t(std::max<int64_t>(value, 0)));
}

} // namespace

bool RewriteTag(std::vector<uint8_t>& tag, uint64_t ownFrames, uint64_t ownBytes,
                const JoinedFigures& joined)
{
    if (tag.size() < 4)
        return false;
    const auto header = ParseHeader(tag.data());
    if (!header || !IsTagFrame(*header, tag.data(), tag.size()))
        return false;
    size_t at = header->SlotOffset() + 4;
    if (tag.size() < at + 4)
        return false;
    const uint32_t flags = ReadBE32(tag.data() + at);
    at += 4;
    const size_t needed = at + ((flags & HasFrames) ? 4 : 0) + ((flags & HasBytes) ? 4 : 0) +
                          ((flags & HasToc) ? TocEntries : 0) + ((flags & HasQuality) ? 4 : 0);
    if (tag.size() < needed)
        return false;
    if (flags & HasFrames) {
        Adjust(tag.data() + at, ownFrames, joined.frames);
        at += 4;
    }
    if (flags & HasBytes) {
        Adjust(tag.data() + at, ownBytes, joined.bytes);
        at += 4;
    }
    if (flags & HasToc) {
        // As LAME fills it: the share of the bytes before each hundredth of the frames.
        uint8_t* toc = tag.data() + at;
        const std::vector<uint16_t>& sizes = *joined.sizes;
        const size_t count = sizes.size();
        uint64_t total = 0;
        for (const uint16_t size : sizes)
            total += size;
        uint64_t sum = 0;
        size_t frame = 0;
        toc[0] = 0;
        for (size_t i = 1; i < TocEntries && count > 0 && total > 0; ++i) {
            const size_t target = std::min(count - 1, i * count / TocEntries);
            while (frame <= target)
                sum += sizes[frame++];
            toc[i] = uint8_t(std::min<uint64_t>(255, 256 * sum / total));
        }
        at += TocEntries;
    }
    if (flags & HasQuality)
        at += 4;
    // No LAME extension: the Xing fields are all there is.
    if (tag.size() < at + ExtensionBytes || std::memcmp(tag.data() + at, "LAME", 4) != 0)
        return true;
    uint8_t* const extension = tag.data() + at;
    Adjust(extension + MusicLengthAt, ownBytes, joined.bytes);
    extension[MusicCrcAt] = uint8_t(joined.musicCrc >> 8);
    extension[MusicCrcAt + 1] = uint8_t(joined.musicCrc);
    const uint16_t crc = Crc16(0, tag.data(), at + TagCrcAt);
    extension[TagCrcAt] = uint8_t(crc >> 8);
    extension[TagCrcAt + 1] = uint8_t(crc);
    return true;
}

} // namespace split
