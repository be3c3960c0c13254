#include "DeclaredAudio.h"

#include "ChunkWalk.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t AsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

constexpr uint8_t Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                    0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

uint64_t FileSizeOf(int fd);
uint64_t Id3v2Bytes(int fd, uint64_t at, uint64_t fileSize);

DeclaredAudio Judge(uint64_t start, uint64_t declared, uint64_t fileSize)
{
    const uint64_t held = start < fileSize ? fileSize - start : 0;
    return DeclaredAudio{declared, std::min(held, declared), 0};
}

// What follows the end of a container's own structure: nothing, a pad byte or
// tags players skip, or bytes nobody reads (a second file after the first).
uint64_t Unaccounted(int fd, uint64_t end, uint64_t fileSize, uint64_t align)
{
    if (end >= fileSize || fileSize - end < align || OnlyTagsFollow(fd, end))
        return 0;
    return fileSize - end;
}

// Where the chunks from offset from on stop fitting in limit: limit itself
// when they fill it whole.
uint64_t ChunksEnd(int fd, uint64_t limit, ChunkLayout layout, uint64_t from)
{
    layout.firstChunk = from;
    uint64_t end = from;
    WalkChunks(fd, limit, layout, [&](const Chunk& chunk) {
        // Zeros (a copy's preallocated tail) read as empty chunks of no name.
        if (chunk.id[0] == 0 && chunk.id[1] == 0 && chunk.id[2] == 0 && chunk.id[3] == 0)
            return false;
        if (chunk.openSize) {
            end = limit;
            return false;
        }
        if (chunk.size > limit - chunk.body)
            return false;
        end = chunk.body + chunk.size;
        end = std::min(limit, end + (layout.align - end % layout.align) % layout.align);
        return true;
    });
    return end;
}

// containerEnd: where the container's header says the file ends (0: it says
// nothing, and the chunks must reach the end of the file).
std::optional<DeclaredAudio> FromChunk(int fd, uint64_t fileSize, const ChunkLayout& layout,
                                       const char* audioId, bool rf64, uint64_t containerEnd = 0)
{
    uint64_t ds64Data = 0;
    uint64_t ds64Riff = 0;
    std::optional<Chunk> audio;
    WalkChunks(fd, fileSize, layout, [&](const Chunk& chunk) {
        if (rf64 && chunk.Is(layout, "ds64") && chunk.size >= 16) {
            uint8_t sizes[16];
            if (ReadAllAt(fd, sizes, sizeof sizes, off_t(chunk.body))) {
                ds64Riff = ReadNumber(sizes, 8, false);
                ds64Data = ReadNumber(sizes + 8, 8, false);
            }
        }
        if (chunk.Is(layout, audioId))
            audio = chunk;
        return !audio;
    });
    if (!audio)
        return std::nullopt;
    uint64_t declared = audio->size;
    size_t sizeBytes = layout.sizeBytes;
    // RF64 keeps the real sizes in its ds64 chunk.
    if (rf64 && declared == 0xFFFFFFFFu) {
        declared = ds64Data;
        sizeBytes = 8;
        containerEnd = ds64Riff > 0 ? ds64Riff + 8 : 0;
    }
    if (IsOpenSize(declared, sizeBytes))
        return std::nullopt;
    DeclaredAudio found = Judge(audio->body, declared, fileSize);
    if (found.held < found.declared)
        return found;
    // Whole: the chunks after the audio must fill the container, and the
    // container the file.
    const uint64_t limit = containerEnd > 0 && containerEnd <= fileSize ? containerEnd : fileSize;
    uint64_t end = audio->body + declared;
    end += (layout.align - end % layout.align) % layout.align;
    end = ChunksEnd(fd, limit, layout, std::min(end, limit));
    // Chunks that end inside the container leave its rest to tags alone;
    // chunks that fill it leave the file's rest past the container's end.
    found.unaccounted = end < limit ? (OnlyTagsFollow(fd, end) ? 0 : fileSize - end)
                                    : Unaccounted(fd, limit, fileSize, layout.align);
    return found;
}

// ISO media (MP4, M4A, MOV): the first top-level box that reaches past the
// end of the file, the media data as a rule; and a second file's boxes after
// the first (a second 'ftyp' or 'moov'), which no player reads.
std::optional<DeclaredAudio> FromBoxes(int fd, uint64_t fileSize)
{
    uint64_t at = 0;
    int ftyp = 0;
    int moov = 0;
    while (at + 8 <= fileSize) {
        uint8_t head[16];
        if (!ReadAllAt(fd, head, 8, off_t(at)))
            return std::nullopt;
        uint64_t size = ReadNumber(head, 4, true);
        uint64_t headBytes = 8;
        if (size == 1) {
            if (at + 16 > fileSize || !ReadAllAt(fd, head + 8, 8, off_t(at + 8)))
                return std::nullopt;
            size = ReadNumber(head + 8, 8, true);
            headBytes = 16;
        }
        if (size == 0) // to the end of the file, whatever it holds
            return std::nullopt;
        if (size < headBytes)
            return std::nullopt; // damaged: the demuxer judges it
        if (at + size > fileSize)
            return Judge(at + headBytes, size - headBytes, fileSize);
        ftyp += std::memcmp(head + 4, "ftyp", 4) == 0;
        moov += std::memcmp(head + 4, "moov", 4) == 0;
        if (ftyp > 1 || moov > 1)
            return DeclaredAudio{0, 0, fileSize - at};
        at += size;
    }
    return DeclaredAudio{0, 0, Unaccounted(fd, at, fileSize, 1)};
}

// An EBML variable-size number at data (at most 8 bytes available): its
// length, and the value with all value bits set meaning "unknown".
struct Vint {
    size_t length = 0;
    uint64_t value = 0;
    bool unknown = false;
};

Vint ReadVint(const uint8_t* data, size_t available, bool keepMarker)
{
    Vint vint;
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
    vint.unknown = !keepMarker && value == (uint64_t(1) << (7 * length)) - 1;
    return vint;
}

// Matroska and WebM: where the segment's body starts and its size field, when
// the file starts as Matroska does.
struct Segment {
    uint64_t body = 0;
    Vint size;
};

std::optional<Segment> FindSegment(int fd)
{
    uint8_t head[24];
    if (!ReadAllAt(fd, head, sizeof head, 0))
        return std::nullopt;
    const Vint headerSize = ReadVint(head + 4, sizeof head - 4, false);
    if (headerSize.length == 0 || headerSize.unknown)
        return std::nullopt;
    const uint64_t segment = 4 + headerSize.length + headerSize.value;
    uint8_t id[12];
    if (!ReadAllAt(fd, id, sizeof id, off_t(segment)))
        return std::nullopt;
    const Vint segmentId = ReadVint(id, sizeof id, true);
    if (segmentId.length != 4 || segmentId.value != 0x18538067)
        return std::nullopt;
    const Vint size = ReadVint(id + 4, sizeof id - 4, false);
    if (size.length == 0)
        return std::nullopt;
    return Segment{segment + 4 + size.length, size};
}

// The segment's declared size against the file, and what follows it.
std::optional<DeclaredAudio> FromSegment(int fd, uint64_t fileSize)
{
    const auto segment = FindSegment(fd);
    if (!segment || segment->size.unknown)
        return std::nullopt;
    DeclaredAudio found = Judge(segment->body, segment->size.value, fileSize);
    if (found.held == found.declared)
        found.unaccounted = Unaccounted(fd, segment->body + segment->size.value, fileSize, 1);
    return found;
}

// The length of the MPEG audio frame whose header is h; 0 for anything else,
// and for free format, whose length no header tells.
uint32_t MpegFrameBytes(const uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    const int version = (h[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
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
    const uint32_t rate = Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const uint32_t kbps = Kbps[mpeg1 ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    const uint32_t padding = (h[2] >> 1) & 1;
    if (layer == 1)
        return (12 * kbps * 1000 / rate + padding) * 4;
    const uint32_t perKbps = layer == 3 && !mpeg1 ? 72 : 144;
    return perKbps * kbps * 1000 / rate + padding;
}

// Ogg: every page's header gives its size; the first page the file ends in.
std::optional<DeclaredAudio> FromPages(int fd, uint64_t fileSize)
{
    uint64_t at = 0;
    while (at < fileSize) {
        uint8_t head[27 + 255];
        if (at + 27 > fileSize)
            return DeclaredAudio{27, fileSize - at, 0};
        if (!ReadAllAt(fd, head, 27, off_t(at)) || std::memcmp(head, "OggS", 4) != 0)
            return std::nullopt; // not a page: the demuxer judges what follows
        const unsigned segments = head[26];
        if (at + 27 + segments > fileSize)
            return DeclaredAudio{27 + segments, fileSize - at, 0};
        if (!ReadAllAt(fd, head + 27, segments, off_t(at + 27)))
            return std::nullopt;
        uint64_t size = 27 + segments;
        for (unsigned i = 0; i < segments; ++i)
            size += head[27 + i];
        if (at + size > fileSize)
            return DeclaredAudio{size, fileSize - at, 0};
        at += size;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeclaredAudio> FindCutMpegFrame(int fd)
{
    return CountMpegFrames(fd).cut;
}

// ASF (WMA): its top-level objects, the data object among them, must fill
// the file; a second header object is a second file after the first.
std::optional<DeclaredAudio> FromAsf(int fd, uint64_t fileSize)
{
    static constexpr uint8_t Data[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    std::optional<DeclaredAudio> found;
    uint64_t at = 0;
    for (int n = 0; n < 4096 && at + 24 <= fileSize; ++n) {
        uint8_t head[24];
        if (!ReadAllAt(fd, head, sizeof head, off_t(at)))
            return std::nullopt;
        const uint64_t size = ReadNumber(head + 16, 8, false);
        if (size < 24)
            break; // no object: what follows is judged below
        if (n > 0 && std::memcmp(head, AsfHeader, sizeof AsfHeader) == 0)
            return DeclaredAudio{found ? found->declared : 0, found ? found->held : 0, fileSize - at};
        if (at + size > fileSize) {
            // Cut: the object the file ends in, the data as a rule.
            return DeclaredAudio{size - 24, fileSize - at - std::min<uint64_t>(24, fileSize - at), 0};
        }
        if (std::memcmp(head, Data, sizeof Data) == 0)
            found = DeclaredAudio{size - 24, size - 24, 0};
        at += size;
    }
    if (!found)
        return std::nullopt;
    found->unaccounted = Unaccounted(fd, at, fileSize, 1);
    return found;
}

std::optional<DeclaredAudio> FindDeclaredAudio(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 24)
        return std::nullopt;
    const auto fileSize = uint64_t(status.st_size);
    uint8_t head[24];
    if (!ReadAllAt(fd, head, sizeof head, 0))
        return std::nullopt;
    const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };
    const auto number = [&](size_t at, size_t bytes, bool big) { return ReadNumber(head + at, bytes, big); };
    // Where a RIFF or IFF container says it ends; an open size says nothing.
    const auto containerEnd = [&](bool big) {
        const uint64_t size = number(4, 4, big);
        return IsOpenSize(size, 4) ? 0 : size + 8;
    };

    if (is(8, "WAVE")) {
        if (is(0, "RIFF"))
            return FromChunk(fd, fileSize, RiffChunks, "data", false, containerEnd(false));
        if (is(0, "RIFX"))
            return FromChunk(fd, fileSize, RifxChunks, "data", false, containerEnd(true));
        if (is(0, "RF64") || is(0, "BW64"))
            return FromChunk(fd, fileSize, RiffChunks, "data", true);
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return FromChunk(fd, fileSize, IffChunks, "SSND", false, containerEnd(true));
    if (is(0, "FORM") && (is(8, "8SVX") || is(8, "16SV")))
        return FromChunk(fd, fileSize, IffChunks, "BODY", false, containerEnd(true));
    if (is(0, "FRM8") && is(12, "DSD ")) {
        const uint64_t size = number(4, 8, true);
        return FromChunk(fd, fileSize, DsdiffChunks, "DSD ", false, size + 12);
    }
    if (is(0, "DSD ") && number(4, 8, false) == 28)
        return FromChunk(fd, fileSize, DsfChunks, "data", false, number(12, 8, false));
    if (std::memcmp(head, AsfHeader, sizeof AsfHeader) == 0)
        return FromAsf(fd, fileSize);
    if (std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0) {
        const uint64_t size = number(16, 8, false);
        return FromChunk(fd, fileSize, Wave64Chunks, "data", false, IsOpenSize(size, 8) ? 0 : size);
    }
    if (is(0, "caff"))
        return FromChunk(fd, fileSize, CafChunks, "data", false);
    if (is(0, "OggS"))
        return FromPages(fd, fileSize);
    if (is(4, "ftyp"))
        return FromBoxes(fd, fileSize);
    if (head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return FromSegment(fd, fileSize);
    if (is(0, ".snd") || is(0, "dns.")) {
        const bool big = is(0, ".snd");
        const uint64_t declared = number(8, 4, big);
        if (IsOpenSize(declared, 4))
            return std::nullopt;
        const uint64_t start = number(4, 4, big);
        DeclaredAudio found = Judge(start, declared, fileSize);
        if (found.held == found.declared)
            found.unaccounted = Unaccounted(fd, start + declared, fileSize, 1);
        return found;
    }
    return std::nullopt;
}

std::optional<DeclaredAudio> FindCutAudio(int fd)
{
    const auto found = FindDeclaredAudio(fd);
    if (found && found->held < found->declared)
        return found;
    return std::nullopt;
}

namespace {

uint64_t SyncSafe(const uint8_t* b)
{
    return uint64_t(b[0] & 0x7F) << 21 | uint64_t(b[1] & 0x7F) << 14 | uint64_t(b[2] & 0x7F) << 7 |
           uint64_t(b[3] & 0x7F);
}

uint64_t FileSizeOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return uint64_t(status.st_size);
}

// The size of the ID3v2 tag at offset at, or 0 when there is none.
uint64_t Id3v2Bytes(int fd, uint64_t at, uint64_t fileSize)
{
    uint8_t h[10];
    if (at + 10 > fileSize || !ReadAllAt(fd, h, 10, off_t(at)) || std::memcmp(h, "ID3", 3) != 0 ||
        (h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;
    return 10 + SyncSafe(h + 6) + ((h[5] & 0x10) ? 10 : 0);
}

// Frames a LAME or Xing header frame at at declares, from the frame header h.
std::optional<uint64_t> HeaderFrameCount(int fd, uint64_t at, const uint8_t* h, uint32_t bytes)
{
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    const bool mono = (h[3] >> 6) == 3;
    const uint32_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    uint8_t x[12];
    if (4 + sideInfo + sizeof x > bytes || !ReadAllAt(fd, x, sizeof x, off_t(at + 4 + sideInfo)))
        return std::nullopt;
    if (std::memcmp(x, "Xing", 4) != 0 && std::memcmp(x, "Info", 4) != 0)
        return std::nullopt;
    if (!(x[7] & 1))
        return std::nullopt; // no frame count
    return ReadNumber(x + 8, 4, true);
}

} // namespace

MpegFrameCount CountMpegFrames(int fd)
{
    MpegFrameCount count;
    const uint64_t fileSize = FileSizeOf(fd);
    uint8_t h[10];
    uint64_t at = 0;
    if (fileSize >= 10 && ReadAllAt(fd, h, 10, 0) && std::memcmp(h, "ID3", 3) == 0)
        at = 10 + SyncSafe(h + 6) + ((h[5] & 0x10) ? 10 : 0);
    bool first = true;
    bool framesEnd = false; // a tag, free format or other data: not ours to judge
    while (at + 4 <= fileSize) {
        if (!ReadAllAt(fd, h, 4, off_t(at)))
            return count;
        const uint32_t bytes = MpegFrameBytes(h);
        if (bytes < 4) {
            framesEnd = true;
            break;
        }
        if (at + bytes > fileSize) {
            count.cut = DeclaredAudio{bytes, fileSize - at, 0};
            break;
        }
        if (first) {
            first = false;
            if (const auto frames = HeaderFrameCount(fd, at, h, bytes)) {
                count.hasHeaderFrame = true;
                count.declared = *frames;
                at += bytes;
                continue;
            }
        }
        ++count.held;
        at += bytes;
    }
    count.walkEnd = at;
    // A header torn within its own four bytes.
    if (!count.cut && !framesEnd && at < fileSize && at + 4 > fileSize &&
        ReadAllAt(fd, h, 1, off_t(at)) && h[0] == 0xFF)
        count.cut = DeclaredAudio{4, fileSize - at, 0};
    return count;
}

bool OnlyTagsFollow(int fd, uint64_t from)
{
    const uint64_t fileSize = FileSizeOf(fd);
    if (from >= fileSize)
        return from == fileSize;
    uint64_t end = fileSize;
    uint8_t b[32];
    // From the end: ID3v1, then an APEv2 tag or Lyrics3 before it, as taggers stack them.
    for (int round = 0; round < 4 && end > from; ++round) {
        if (end - from >= 128 && ReadAllAt(fd, b, 3, off_t(end - 128)) && std::memcmp(b, "TAG", 3) == 0) {
            end -= 128;
            continue;
        }
        if (end - from >= 32 && ReadAllAt(fd, b, 32, off_t(end - 32)) &&
            std::memcmp(b, "APETAGEX", 8) == 0) {
            uint64_t size = ReadNumber(b + 12, 4, false);
            if (ReadNumber(b + 20, 4, false) & 0x80000000u)
                size += 32; // the header before the items
            if (size > end - from)
                return false;
            end -= size;
            continue;
        }
        if (end - from >= 15 && ReadAllAt(fd, b, 15, off_t(end - 15)) &&
            std::memcmp(b + 6, "LYRICS200", 9) == 0) {
            uint64_t size = 0;
            for (int i = 0; i < 6; ++i) {
                if (b[i] < '0' || b[i] > '9')
                    return false;
                size = size * 10 + uint64_t(b[i] - '0');
            }
            if (size + 15 > end - from)
                return false;
            end -= size + 15;
            continue;
        }
        break;
    }
    // From the front: ID3v2 tags (a DSF file's metadata chunk, a tagger's
    // appended tag) and an APEv2 tag with its header.
    uint64_t at = from;
    while (at < end) {
        if (const uint64_t tag = Id3v2Bytes(fd, at, fileSize)) {
            at += tag;
            continue;
        }
        if (end - at >= 32 && ReadAllAt(fd, b, 32, off_t(at)) && std::memcmp(b, "APETAGEX", 8) == 0) {
            at += 32 + ReadNumber(b + 12, 4, false);
            continue;
        }
        return false;
    }
    return at == end;
}

OggChain WalkOggChain(int fd)
{
    OggChain chain;
    const uint64_t fileSize = FileSizeOf(fd);
    std::vector<uint32_t> open; // serials of streams begun and not yet ended
    constexpr size_t MostStreams = 64;
    uint64_t at = 0;
    bool anyPage = false;
    while (at + 27 <= fileSize) {
        uint8_t head[27 + 255];
        if (!ReadAllAt(fd, head, 27, off_t(at)) || std::memcmp(head, "OggS", 4) != 0)
            break; // not a page: the streams' state so far decides
        const unsigned segments = head[26];
        if (at + 27 + segments > fileSize || !ReadAllAt(fd, head + 27, segments, off_t(at + 27)))
            break;
        uint64_t size = 27 + segments;
        for (unsigned i = 0; i < segments; ++i)
            size += head[27 + i];
        if (at + size > fileSize)
            break; // cut inside the page: FindCutAudio says so
        anyPage = true;
        const uint8_t flags = head[5];
        const auto serial = uint32_t(ReadNumber(head + 14, 4, false));
        const auto found = std::find(open.begin(), open.end(), serial);
        if (flags & 0x02 && found == open.end()) {
            if (open.empty())
                ++chain.links;
            if (open.size() == MostStreams)
                return {}; // no music file: the demuxer judges it
            open.push_back(serial);
        } else if (flags & 0x04 && found != open.end()) {
            open.erase(found);
        }
        at += size;
    }
    chain.ogg = anyPage;
    chain.allEnded = anyPage && open.empty();
    return chain;
}

std::optional<uint64_t> OpenSizeWavBytes(int fd)
{
    const uint64_t fileSize = FileSizeOf(fd);
    uint8_t head[12];
    if (fileSize < 12 || !ReadAllAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<Chunk> audio;
    WalkChunks(fd, fileSize, RiffChunks, [&](const Chunk& chunk) {
        if (chunk.Is(RiffChunks, "data"))
            audio = chunk;
        return !audio;
    });
    if (!audio || !IsOpenSize(audio->size, 4) || audio->body > fileSize)
        return std::nullopt;
    return fileSize - audio->body;
}

bool MatroskaSegmentSized(int fd)
{
    const auto segment = FindSegment(fd);
    return segment && !segment->size.unknown;
}

SdsPackets CheckSdsPackets(int fd, uint64_t announced)
{
    constexpr uint64_t HeaderBytes = 21;
    SdsPackets packets;
    uint8_t p[SdsPacketBytes];
    for (; packets.whole < announced; ++packets.whole) {
        if (!ReadAllAt(fd, p, sizeof p, off_t(HeaderBytes + packets.whole * SdsPacketBytes)))
            return packets; // the file ends
        uint8_t sum = 0;
        for (size_t i = 1; i < 125; ++i)
            sum ^= p[i];
        if (p[0] != 0xF0 || p[1] != 0x7E || p[3] != 0x02 || p[126] != 0xF7 ||
            (sum & 0x7F) != (p[125] & 0x7F)) {
            packets.damaged = true;
            return packets;
        }
    }
    packets.unaccounted = Unaccounted(fd, HeaderBytes + announced * SdsPacketBytes, FileSizeOf(fd), 1);
    return packets;
}

void ReportContainer(SourceEnd& end, const DeclaredAudio& container)
{
    end.declared.push_back({DeclaredLength::Unit::Bytes, container.declared, container.held, "its header"});
    end.bytesAfterEnd = container.unaccounted;
}
