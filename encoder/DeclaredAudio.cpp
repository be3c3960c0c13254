/*
 * Finds files that end before the audio their own headers declare. FindCutAudio picks a parser
 * from the signature in the first 24 bytes; the parser locates the audio, or the box or page that
 * runs past the end, and Judge compares its declared length with what lies between its start and
 * the end of the file. FindCutMpegFrame is a separate entry that goes from frame to frame,
 * computing each length from the frame's header. Both need a regular file, since everything is
 * measured against the length fstat gives.
 */
#include "DeclaredAudio.h"

#include "ChunkWalk.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr uint8_t Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                    0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

// An empty result means nothing is missing. With start 44, declared 1000 and a file of 544 bytes,
// held is 500 and the pair {1000, 500} comes back. A start at or past the end counts as 0 held,
// where the subtraction would wrap.
std::optional<DeclaredAudio> Judge(uint64_t start, uint64_t declared, uint64_t fileSize)
{
    const uint64_t held = start < fileSize ? fileSize - start : 0;
    if (held >= declared)
        return std::nullopt;
    return DeclaredAudio{declared, held};
}

std::optional<DeclaredAudio> FromChunk(int fd, uint64_t fileSize, const ChunkLayout& layout,
                                       const char* audioId, bool rf64)
{
    uint64_t ds64Data = 0;
    std::optional<Chunk> audio;
    // The walk ends at the first chunk named audioId, so a ds64 chunk counts only if it comes
    // before the audio. The visitor sees a chunk before its size is used to step on, so one that
    // runs past the end is still found.
    WalkChunks(fd, fileSize, layout, [&](const Chunk& chunk) {
        if (rf64 && chunk.Is(layout, "ds64") && chunk.size >= 16) {
            uint8_t sizes[16];
            if (ReadAllAt(fd, sizes, sizeof sizes, off_t(chunk.body)))
                ds64Data = ReadNumber(sizes + 8, 8, false);
        }
        if (chunk.Is(layout, audioId))
            audio = chunk;
        return !audio;
    });
    if (!audio)
        return std::nullopt;
    uint64_t declared = audio->size;
    size_t sizeBytes = layout.sizeBytes;
    // RF64 keeps the real size in its ds64 chunk.
    if (rf64 && declared == 0xFFFFFFFFu) {
        declared = ds64Data;
        // The value is now 64 bits wide, so 0xFFFFFFFF in ds64 is a real length and no longer an
        // open one. Without a readable ds64, declared is 0, which counts as open and gives no
        // result.
        sizeBytes = 8;
    }
    if (IsOpenSize(declared, sizeBytes))
        return std::nullopt;
    return Judge(audio->body, declared, fileSize);
}

// ISO media (MP4, M4A, MOV): the first top-level box that reaches past the
// end of the file, the media data as a rule.
std::optional<DeclaredAudio> FromBoxes(int fd, uint64_t fileSize)
{
    uint64_t at = 0;
    while (at + 8 <= fileSize) {
        uint8_t head[16];
        if (!ReadAllAt(fd, head, 8, off_t(at)))
            return std::nullopt;
        uint64_t size = ReadNumber(head, 4, true);
        uint64_t headBytes = 8;
        // A 32-bit size of 1 says that the real size follows the box type as 64 bits, making the
        // header 16 bytes long.
        if (size == 1) {
            if (at + 16 > fileSize || !ReadAllAt(fd, head + 8, 8, off_t(at + 8)))
                return std::nullopt;
            size = ReadNumber(head + 8, 8, true);
            headBytes = 16;
        }
        if (size == 0) // to the end of the file, whatever it holds
            return std::nullopt;
        // A box's size counts its own header, and Judge is given the size without it: a box at 32
        // of size 1000 is judged from 40 with 992 bytes declared.
        if (size < headBytes)
            return std::nullopt; // damaged: the demuxer judges it
        if (at + size > fileSize)
            return Judge(at + headBytes, size - headBytes, fileSize);
        at += size;
    }
    return std::nullopt;
}

// An EBML variable-size number at data (at most 8 bytes available): its
// length, and the value with all value bits set meaning "unknown".
struct Vint {
    size_t length = 0;
    uint64_t value = 0;
    bool unknown = false;
};

// The zero bits ahead of the first set bit in data[0] tell how many bytes follow it. 0x40 0x02 is
// two bytes long; without its marker bit its value is 2. A length of 0 in the result means no
// number could be read, so callers test it first.
Vint ReadVint(const uint8_t* data, size_t available, bool keepMarker)
{
    Vint vint;
    // A zero first byte has no marker bit, and the loop below would never find one.
    if (available == 0 || data[0] == 0)
        return vint;
    size_t length = 1;
    while (!(data[0] & (0x80 >> (length - 1))))
        ++length;
    if (length > available)
        return vint;
    uint64_t value = keepMarker ? data[0] : data[0] & (0xFF >> length);
    for (size_t i = 1; i < length; ++i)
        value = value << 8 | data[i];
    vint.length = length;
    vint.value = value;
    // One byte 0xFF leaves 0x7F, which equals (1 << 7) - 1: unknown. IDs, read with the marker
    // kept, have no such value.
    vint.unknown = !keepMarker && value == (uint64_t(1) << (7 * length)) - 1;
    return vint;
}

// Matroska and WebM: the segment's declared size against the file.
std::optional<DeclaredAudio> FromSegment(int fd, uint64_t fileSize)
{
    uint8_t head[24];
    if (!ReadAllAt(fd, head, sizeof head, 0))
        return std::nullopt;
    const Vint headerSize = ReadVint(head + 4, sizeof head - 4, false);
    if (headerSize.length == 0 || headerSize.unknown)
        return std::nullopt;
    // The segment begins after the four ID bytes, the size field and the body of the EBML header.
    const uint64_t segment = 4 + headerSize.length + headerSize.value;
    uint8_t id[12];
    if (segment + sizeof id > fileSize || !ReadAllAt(fd, id, sizeof id, off_t(segment)))
        return std::nullopt;
    // The ID is compared with its marker bit in place. Its four bytes leave eight of the twelve
    // read for the longest possible size field.
    const Vint segmentId = ReadVint(id, sizeof id, true);
    if (segmentId.length != 4 || segmentId.value != 0x18538067)
        return std::nullopt;
    const Vint segmentSize = ReadVint(id + 4, sizeof id - 4, false);
    if (segmentSize.length == 0 || segmentSize.unknown)
        return std::nullopt;
    return Judge(segment + 4 + segmentSize.length, segmentSize.value, fileSize);
}

// The length of the MPEG audio frame whose header is h; 0 for anything else,
// and for free format, whose length no header tells.
uint32_t MpegFrameBytes(const uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    // The layer bits run backwards: 3 is layer 1, 1 is layer 3.
    const int layer = 4 - ((h[1] >> 1) & 3); // 1..3; 4 is reserved
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static constexpr uint16_t Kbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr uint32_t Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    // MPEG 2 halves the MPEG 1 rate and 2.5 quarters it: 44100, 22050, 11025.
    const uint32_t rate = Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    // Rows 0 to 2 are MPEG 1 layers 1 to 3, row 3 is layer 1 of the later versions, and row 4
    // their layers 2 and 3.
    const uint32_t kbps = Kbps[mpeg1 ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    const uint32_t padding = (h[2] >> 1) & 1;
    // Layer 1 counts in slots of four bytes, so the division is rounded down before the
    // multiplication, and padding adds a whole slot.
    if (layer == 1)
        return (12 * kbps * 1000 / rate + padding) * 4;
    // MPEG 1 layer 3 at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
    // with padding. Layer 3 of the later versions has half the samples in a frame, hence 72.
    const uint32_t perKbps = layer == 3 && !mpeg1 ? 72 : 144;
    return perKbps * kbps * 1000 / rate + padding;
}

// Ogg: every page's header gives its size; the first page the file ends in.
std::optional<DeclaredAudio> FromPages(int fd, uint64_t fileSize)
{
    uint64_t at = 0;
    while (at < fileSize) {
        uint8_t head[27 + 255];
        // Fewer than 27 bytes left are reported as a torn page header without a look at their
        // signature.
        if (at + 27 > fileSize)
            return Judge(at, 27, fileSize);
        if (!ReadAllAt(fd, head, 27, off_t(at)) || std::memcmp(head, "OggS", 4) != 0)
            return std::nullopt; // not a page: the demuxer judges what follows
        const unsigned segments = head[26];
        if (at + 27 + segments > fileSize)
            return Judge(at, 27 + segments, fileSize);
        if (!ReadAllAt(fd, head + 27, segments, off_t(at + 27)))
            return std::nullopt;
        uint64_t size = 27 + segments;
        // The body's length is the sum of the segment table: entries 255, 255 and 10 make 520
        // bytes, and the page 27 + 3 + 520 = 550.
        for (unsigned i = 0; i < segments; ++i)
            size += head[27 + i];
        if (at + size > fileSize)
            return Judge(at, size, fileSize);
        at += size;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeclaredAudio> FindCutMpegFrame(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const auto fileSize = uint64_t(status.st_size);
    uint8_t h[10];
    uint64_t at = 0;
    // The tag's size has seven bits in each byte and leaves out the ten-byte header, and the
    // ten-byte footer that flag 0x10 announces. Size bytes 0, 0, 2, 1 mean 257, so the frames
    // start at 267.
    if (fileSize >= 10 && ReadAllAt(fd, h, 10, 0) && std::memcmp(h, "ID3", 3) == 0)
        at = 10 + (uint64_t(h[6] & 0x7F) << 21 | uint64_t(h[7] & 0x7F) << 14 |
                   uint64_t(h[8] & 0x7F) << 7 | uint64_t(h[9] & 0x7F)) +
             ((h[5] & 0x10) ? 10 : 0);
    // A tag that reaches past the end puts at beyond fileSize: no frame is read and the result is
    // empty.
    while (at + 4 <= fileSize) {
        if (!ReadAllAt(fd, h, 4, off_t(at)))
            return std::nullopt;
        const uint32_t bytes = MpegFrameBytes(h);
        if (bytes < 4)
            return std::nullopt; // a tag, free format or other data: not ours to judge
        if (at + bytes > fileSize)
            return Judge(at, bytes, fileSize);
        at += bytes;
    }
    // A header torn within its own four bytes.
    if (at < fileSize && ReadAllAt(fd, h, 1, off_t(at)) && h[0] == 0xFF)
        return DeclaredAudio{4, fileSize - at};
    return std::nullopt;
}

std::optional<DeclaredAudio> FindCutAudio(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 24)
        return std::nullopt;
    const auto fileSize = uint64_t(status.st_size);
    uint8_t head[24];
    if (!ReadAllAt(fd, head, sizeof head, 0))
        return std::nullopt;
    const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };

    // RIFF and its relatives hold other kinds of content too, so the form type at offset 8 must
    // match as well.
    if (is(8, "WAVE")) {
        if (is(0, "RIFF"))
            return FromChunk(fd, fileSize, RiffChunks, "data", false);
        if (is(0, "RIFX"))
            return FromChunk(fd, fileSize, RifxChunks, "data", false);
        if (is(0, "RF64") || is(0, "BW64"))
            return FromChunk(fd, fileSize, RiffChunks, "data", true);
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return FromChunk(fd, fileSize, IffChunks, "SSND", false);
    if (std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0)
        return FromChunk(fd, fileSize, Wave64Chunks, "data", false);
    if (is(0, "caff"))
        return FromChunk(fd, fileSize, CafChunks, "data", false);
    if (is(0, "OggS"))
        return FromPages(fd, fileSize);
    // The first box's type stands after its four size bytes.
    if (is(4, "ftyp"))
        return FromBoxes(fd, fileSize);
    if (head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return FromSegment(fd, fileSize);
    // The reversed signature marks a header whose numbers are little-endian. The audio's offset is
    // at 4 and its size at 8: offset 24 and size 8000 in a file of 4024 bytes give 4000 held.
    if (is(0, ".snd") || is(0, "dns.")) {
        const bool big = is(0, ".snd");
        const uint64_t declared = ReadNumber(head + 8, 4, big);
        if (IsOpenSize(declared, 4))
            return std::nullopt;
        return Judge(ReadNumber(head + 4, 4, big), declared, fileSize);
    }
    return std::nullopt;
}
