/*
 * Walks MPEG layer III frames by letting each header give the length that leads to the next.
 * ScanMp3 is lenient: it skips an ID3v2 tag and leading garbage, gathers figures, and stops
 * quietly where the chain of frames breaks. AudioFramesOf is strict: it starts at the first byte
 * and returns nothing if a single frame is wrong. FramesBetweenTags does not look at frames at all
 * and only cuts the tags off both ends.
 */
#include "Mp3Frames.h"

#include "TestAudio.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace zota::test {
namespace {

// Indexed by the header's four bitrate bits, in kbit/s. Index 0 (free format) and 15 (forbidden)
// have no usable rate, and ParseHeader refuses both.
constexpr std::array<int, 16> Mpeg1Bitrates = {0,   32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> Mpeg2Bitrates = {0,  8,  16, 24,  32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 144, 160, 0};

struct Header {
    int version = 0; // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int bitrate = 0;
    int rate = 0;
    int length = 0;
    bool crc = false;
    bool mono = false;
    int mode = 0;
};

// Reads four bytes, which the caller must have checked are there. On false, h may be partly
// filled. Example: FF FB 90 00 is MPEG-1 layer III without CRC, 128 kbit/s at 44100 Hz, unpadded,
// so its length is 144 * 128000 / 44100 = 417 bytes.
bool ParseHeader(const uint8_t* p, Header& h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    if (versionBits == 1 || layerBits != 1) // reserved version, not layer III
        return false;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    // The bit is inverted: zero means that a CRC follows the header.
    h.crc = (p[1] & 1) == 0;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static constexpr int Rates[3] = {44100, 48000, 32000};
    h.rate = Rates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.bitrate = (h.version == 1 ? Mpeg1Bitrates : Mpeg2Bitrates)[size_t(bitrateIndex)];
    const int padding = (p[2] >> 1) & 1;
    // A frame holds 1152 samples in MPEG-1 and 576 otherwise; divided by 8 bits that gives the
    // factors 144 and 72.
    h.length = (h.version == 1 ? 144 : 72) * h.bitrate * 1000 / h.rate + padding;
    h.mode = p[3] >> 6;
    h.mono = h.mode == 3;
    return h.length > 4;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

Mp3Scan ScanMp3(const std::string& path)
{
    Mp3Scan scan;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return scan;
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    size_t pos = 0;
    if (data.size() >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3') {
        // The size is four bytes of seven bits each: 00 00 02 01 is 2 * 128 + 1 = 257. It leaves
        // out the ten bytes of the tag's own header.
        const size_t tagSize = size_t(data[6] & 0x7F) << 21 | size_t(data[7] & 0x7F) << 14 |
                               size_t(data[8] & 0x7F) << 7 | size_t(data[9] & 0x7F);
        pos = 10 + tagSize;
    }
    // Resynchronise only before the first frame; after it frames must follow each other.
    const size_t start = pos;
    Header h;
    while (pos + 4 <= data.size() && !ParseHeader(&data[pos], h))
        ++pos;
    scan.leadingGarbage = int64_t(pos - start);
    bool first = true;
    // A last frame cut short by the end of the file is not counted, and an ID3v1 tag ends the walk
    // since "T" is no sync byte.
    while (pos + 4 <= data.size() && ParseHeader(&data[pos], h) &&
           pos + size_t(h.length) <= data.size()) {
        if (first) {
            scan.sampleRate = h.rate;
            scan.channels = h.mono ? 1 : 2;
            scan.channelMode = h.mode;
            scan.samplesPerFrame = h.version == 1 ? 1152 : 576;
            scan.minBitrateKbps = scan.maxBitrateKbps = h.bitrate;
            const size_t sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
            // The tag lies behind the header, the CRC if any, and the side information: 36 bytes
            // into an MPEG-1 stereo frame without CRC.
            const size_t tag = pos + 4 + (h.crc ? 2 : 0) + sideInfo;
            if (tag + 12 <= pos + size_t(h.length)) {
                const bool xing = std::equal(&data[tag], &data[tag] + 4, "Xing");
                const bool info = std::equal(&data[tag], &data[tag] + 4, "Info");
                if (xing || info) {
                    scan.hasTag = true;
                    scan.tagIsInfo = info;
                    const uint32_t flags = BigEndian32(&data[tag + 4]);
                    // Fields are stored only when their flag is set, so the byte count moves up
                    // when there is no frame count.
                    size_t field = tag + 8;
                    if (flags & 1) {
                        scan.tagFrames = BigEndian32(&data[field]);
                        field += 4;
                    }
                    if ((flags & 2) && field + 4 <= data.size())
                        scan.tagBytes = BigEndian32(&data[field]);
                }
            }
            scan.firstFrameAllZero =
                std::all_of(data.begin() + long(pos + 4), data.begin() + long(pos) + h.length,
                            [](uint8_t b) { return b == 0; });
            first = false;
        } else {
            scan.minBitrateKbps = std::min(scan.minBitrateKbps, h.bitrate);
            scan.maxBitrateKbps = std::max(scan.maxBitrateKbps, h.bitrate);
        }
        ++scan.frames;
        scan.audioBytes += h.length;
        pos += size_t(h.length);
    }
    scan.ok = scan.frames > 0;
    return scan;
}

std::vector<uint8_t> AudioFramesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The sixteenth entry of each row is left out and so is zero, which makes index 15 fail the
    // kbps test below just as index 0 does.
    constexpr int Kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                 {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    constexpr int Rates[4] = {44100, 48000, 32000, 0};
    std::vector<uint8_t> audio;
    for (size_t at = 0, index = 0; at + 4 <= bytes.size(); ++index) {
        uint8_t* h = bytes.data() + at;
        const int version = h[1] >> 3 & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const bool mpeg1 = version == 3;
        const int kbps = Kbps[mpeg1 ? 0 : 1][h[2] >> 4];
        const int rate = Rates[h[2] >> 2 & 3] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        // The mask keeps three sync bits and the two layer bits: FB & E6 = E2 means layer III,
        // with or without CRC.
        if (h[0] != 0xFF || (h[1] & 0xE6) != 0xE2 || version == 1 || kbps == 0 || rate == 0)
            return {};
        const size_t size = size_t((mpeg1 ? 144 : 72) * kbps * 1000 / rate + (h[2] >> 1 & 1));
        if (at + size > bytes.size())
            return {};
        h[3] &= 0xF7;
        if (index > 0)
            audio.insert(audio.end(), h, h + size);
        at += size;
    }
    return audio;
}

std::string FramesBetweenTags(const std::string& path)
{
    std::string bytes = FileContents(path);
    size_t front = 0;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        const auto b = [&](size_t i) { return size_t(uint8_t(bytes[i]) & 0x7F); };
        front = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    }
    size_t end = bytes.size();
    // The front + 128 condition keeps "TAG" from being looked for inside the ID3v2 tag.
    if (end >= front + 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    // An ID3v2 size that points past the end of the file gives an empty string.
    return front <= end ? bytes.substr(front, end - front) : std::string();
}

} // namespace zota::test
