#include "LameTag.h"

#include "Mp3Frame.h"
#include "Repacker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace split {

namespace {

constexpr uint32_t HasFrames = 1;
constexpr uint32_t HasBytes = 2;
constexpr uint32_t HasToc = 4;
constexpr uint32_t HasQuality = 8;
constexpr size_t TocEntries = 100;
// Offsets inside LAME's extension, which follows the Xing fields.
constexpr size_t PeakAt = 11;
constexpr size_t RadioGainAt = 15;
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

// The table of contents exactly as LAME fills it: every frame's bit rate summed,
// the running sum kept at 400 points that thin out as the stream grows.
void WriteToc(const std::vector<uint16_t>& kbps, uint8_t* toc)
{
    constexpr int Size = 400;
    std::array<int, Size> bag{};
    int sum = 0;
    int seen = 0;
    int want = 1;
    int pos = 0;
    for (const uint16_t rate : kbps) {
        sum += rate;
        if (++seen < want)
            continue;
        if (pos < Size) {
            bag[size_t(pos++)] = sum;
            seen = 0;
        }
        if (pos == Size) {
            for (int i = 1; i < Size; i += 2)
                bag[size_t(i / 2)] = bag[size_t(i)];
            want *= 2;
            pos /= 2;
        }
    }
    if (pos <= 0)
        return;
    for (size_t i = 1; i < TocEntries; ++i) {
        const float share = float(i) / float(TocEntries);
        const int index = std::min(pos - 1, int(std::floor(share * float(pos))));
        const float act = float(bag[size_t(index)]);
        const float total = float(sum);
        toc[i] = uint8_t(std::min(255, int(256. * act / total)));
    }
}

} // namespace

namespace {

// Where the Xing fields (their flags) and LAME's extension start in tag; the
// extension's offset is 0 when it has none.
struct TagLayout {
    size_t fields = 0;
    size_t extension = 0;
};

std::optional<TagLayout> FindLayout(const std::vector<uint8_t>& tag)
{
    if (tag.size() < 4)
        return std::nullopt;
    const auto header = ParseHeader(tag.data());
    if (!header || !IsTagFrame(*header, tag.data(), tag.size()))
        return std::nullopt;
    TagLayout layout;
    layout.fields = header->SlotOffset() + 4;
    size_t at = layout.fields;
    if (tag.size() < at + 4)
        return std::nullopt;
    const uint32_t flags = ReadBE32(tag.data() + at);
    at += 4 + ((flags & HasFrames) ? 4 : 0) + ((flags & HasBytes) ? 4 : 0) +
          ((flags & HasToc) ? TocEntries : 0) + ((flags & HasQuality) ? 4 : 0);
    if (tag.size() < at)
        return std::nullopt;
    if (tag.size() >= at + ExtensionBytes && std::memcmp(tag.data() + at, "LAME", 4) == 0)
        layout.extension = at;
    return layout;
}

void SealExtension(std::vector<uint8_t>& tag, size_t extension)
{
    const uint16_t crc = Crc16(0, tag.data(), extension + TagCrcAt);
    tag[extension + TagCrcAt] = uint8_t(crc >> 8);
    tag[extension + TagCrcAt + 1] = uint8_t(crc);
}

} // namespace

bool RewriteTag(std::vector<uint8_t>& tag, uint64_t ownFrames, uint64_t ownBytes,
                const JoinedFigures& joined)
{
    const std::optional<TagLayout> layout = FindLayout(tag);
    if (!layout)
        return false;
    size_t at = layout->fields;
    const uint32_t flags = ReadBE32(tag.data() + at);
    at += 4;
    if (flags & HasFrames) {
        Adjust(tag.data() + at, ownFrames, joined.frames);
        at += 4;
    }
    if (flags & HasBytes) {
        Adjust(tag.data() + at, ownBytes, joined.bytes);
        at += 4;
    }
    if (flags & HasToc)
        WriteToc(*joined.kbps, tag.data() + at);
    // No LAME extension: the Xing fields are all there is.
    if (!layout->extension)
        return true;
    uint8_t* const extension = tag.data() + layout->extension;
    Adjust(extension + MusicLengthAt, ownBytes, joined.bytes);
    extension[MusicCrcAt] = uint8_t(joined.musicCrc >> 8);
    extension[MusicCrcAt + 1] = uint8_t(joined.musicCrc);
    SealExtension(tag, layout->extension);
    return true;
}

bool SetReplayGain(std::vector<uint8_t>& tag, double gainDb, double peak)
{
    const std::optional<TagLayout> layout = FindLayout(tag);
    if (!layout || !layout->extension)
        return false;
    uint8_t* const extension = tag.data() + layout->extension;
    // As lame fills them: the peak in 9.23 fixed point, the radio (track)
    // gain in tenths of a dB with its sign, named and marked as determined
    // automatically.
    WriteBE32(extension + PeakAt, uint64_t(std::lround(std::clamp(peak, 0.0, 255.0) * 8388608.0)));
    const long tenths = std::min(511L, std::lround(std::abs(gainDb) * 10));
    const uint16_t radio = uint16_t(0x2000 | 0x0C00 | (gainDb < 0 && tenths ? 0x200 : 0) | tenths);
    extension[RadioGainAt] = uint8_t(radio >> 8);
    extension[RadioGainAt + 1] = uint8_t(radio);
    SealExtension(tag, layout->extension);
    return true;
}

std::optional<TagFigures> ReadTagFigures(const std::vector<uint8_t>& tag)
{
    const std::optional<TagLayout> layout = FindLayout(tag);
    if (!layout)
        return std::nullopt;
    TagFigures figures;
    const uint32_t flags = ReadBE32(tag.data() + layout->fields);
    if (flags & HasFrames)
        figures.frames = ReadBE32(tag.data() + layout->fields + 4);
    if (!layout->extension)
        return figures;
    const uint8_t* const extension = tag.data() + layout->extension;
    figures.extension = true;
    const uint16_t tagCrc = Crc16(0, tag.data(), layout->extension + TagCrcAt);
    figures.tagCrcMatches = extension[TagCrcAt] == uint8_t(tagCrc >> 8) && extension[TagCrcAt + 1] == uint8_t(tagCrc);
    // Twelve bits each, delay first, right after the encoding flags and the bit rate.
    constexpr size_t DelayAt = 21;
    figures.delay = uint32_t(extension[DelayAt]) << 4 | extension[DelayAt + 1] >> 4;
    figures.padding = uint32_t(extension[DelayAt + 1] & 0x0F) << 8 | extension[DelayAt + 2];
    figures.musicLength = ReadBE32(extension + MusicLengthAt);
    figures.musicCrc = uint16_t(extension[MusicCrcAt] << 8 | extension[MusicCrcAt + 1]);
    return figures;
}

uint16_t MusicCrc(uint16_t crc, const uint8_t* data, size_t size)
{
    return Crc16(crc, data, size);
}

} // namespace split
