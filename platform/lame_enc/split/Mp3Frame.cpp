/*
 * Reads and edits in place the bit fields of a Layer III frame. ParseHeader comes first: it
 * accepts only indices the rate tables cover, and the size methods index those tables unchecked.
 * The side information functions take the parsed header because field widths and positions depend
 * on its version and channel count.
 */
#include "Mp3Frame.h"

#include <array>
#include <cstring>

namespace split {

namespace {

// Row 0 serves MPEG-1, row 1 both MPEG-2 and MPEG-2.5. Index 15 has no entry.
constexpr std::array<std::array<int, 15>, 2> Kbps = {{
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<int, 3> Mpeg1Rates = {44100, 48000, 32000};

uint32_t ReadBits(const uint8_t* data, size_t bit, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit)
        value = value << 1 | uint32_t(data[bit / 8] >> (7 - bit % 8) & 1);
    return value;
}

void WriteBits(uint8_t* data, size_t bit, int count, uint32_t value)
{
    // Most significant bit first; bits of value above count are dropped, so 512 written in 9 bits
    // becomes 0.
    for (int i = count - 1; i >= 0; --i, ++bit) {
        const auto mask = uint8_t(0x80 >> (bit % 8));
        if (value >> i & 1)
            data[bit / 8] = uint8_t(data[bit / 8] | mask);
        else
            data[bit / 8] = uint8_t(data[bit / 8] & ~mask);
    }
}

} // namespace

int FrameHeader::SampleRate() const
{
    const int base = Mpeg1Rates[size_t(rateIndex)];
    return version == 1 ? base : version == 2 ? base / 2 : base / 4;
}

int FrameHeader::Kbps() const
{
    return split::Kbps[version == 1 ? 0 : 1][size_t(bitrateIndex)];
}

size_t FrameHeader::FrameBytes() const
{
    // Samples per frame / 8 * 1000, for 1152 or 576 samples. The division truncates: 128 kbps at
    // 44100 Hz gives 417 bytes, 418 with padding.
    const int perKbps = version == 1 ? 144000 : 72000;
    return size_t(perKbps * Kbps() / SampleRate()) + (padding ? 1 : 0);
}

size_t FrameHeader::SideInfoBytes() const
{
    if (version == 1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

std::optional<FrameHeader> ParseHeader(const uint8_t* data)
{
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = data[1] >> 3 & 3;
    const int layerBits = data[1] >> 1 & 3;
    // Version bits 01 are reserved; layer bits 01 mean Layer III.
    if (versionBits == 1 || layerBits != 1)
        return std::nullopt;
    FrameHeader header;
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    // The protection bit is inverted: 0 announces a CRC.
    header.crc = (data[1] & 1) == 0;
    header.bitrateIndex = data[2] >> 4;
    header.rateIndex = data[2] >> 2 & 3;
    header.padding = (data[2] >> 1 & 1) != 0;
    header.mono = (data[3] >> 6) == 3;
    if (header.bitrateIndex == 0 || header.bitrateIndex == 15 || header.rateIndex == 3)
        return std::nullopt;
    return header;
}

void WriteBitrateIndex(uint8_t* header, int bitrateIndex)
{
    // The low nibble keeps the sample rate, padding and private bits.
    header[2] = uint8_t((header[2] & 0x0F) | bitrateIndex << 4);
}

size_t MainDataBegin(const FrameHeader& header, const uint8_t* sideInfo)
{
    return ReadBits(sideInfo, 0, header.version == 1 ? 9 : 8);
}

void SetMainDataBegin(const FrameHeader& header, uint8_t* sideInfo, size_t begin)
{
    WriteBits(sideInfo, 0, header.version == 1 ? 9 : 8, uint32_t(begin));
}

size_t MainDataBytes(const FrameHeader& header, const uint8_t* sideInfo)
{
    const int channels = header.mono ? 1 : 2;
    // main_data_begin, private bits (and scfsi for MPEG-1) come first; each
    // granule and channel then takes a fixed 59 (MPEG-1) or 63 bits.
    size_t bit = 0;
    size_t block = 0;
    int granules = 0;
    if (header.version == 1) {
        // MPEG-1 stereo starts at 9 + 3 + 8 = bit 20, and four blocks of 59 end at 256, exactly
        // its 32 bytes.
        bit = 9 + (header.mono ? 5 : 3) + 4 * size_t(channels);
        block = 59;
        granules = 2;
    } else {
        bit = 8 + (header.mono ? 1 : 2);
        block = 63;
        granules = 1;
    }
    size_t bits = 0;
    for (int i = 0; i < granules * channels; ++i, bit += block)
        bits += ReadBits(sideInfo, bit, 12);
    // Rounded once over the sum, since granules follow each other without byte alignment: four of
    // 1001 bits take 501 bytes, not 504.
    return (bits + 7) / 8;
}

bool IsTagFrame(const FrameHeader& header, const uint8_t* frame, size_t size)
{
    const size_t at = header.SlotOffset();
    if (size < at + 4)
        return false;
    return std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0;
}

} // namespace split
