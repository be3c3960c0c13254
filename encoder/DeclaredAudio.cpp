#include "DeclaredAudio.h"

#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <limits>

namespace {

// A hostile file of tiny chunks must not keep the walk going for ever.
constexpr int MaxChunks = 4096;

uint64_t Bytes(const uint8_t* p, size_t n, bool bigEndian)
{
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value |= uint64_t(p[bigEndian ? i : n - 1 - i]) << (8 * (n - 1 - i));
    return value;
}

// How one family of containers lays out its chunk headers.
struct ChunkLayout {
    size_t idBytes;           // 4, or a 16-byte GUID for Wave64
    size_t sizeBytes;         // 4 or 8
    bool bigEndian;
    bool sizeCountsHeader;    // Wave64's size includes the chunk's own header
    uint64_t align;           // chunks start on multiples of this
    uint64_t firstChunk;      // offset of the first chunk
};

constexpr ChunkLayout Riff{4, 4, false, false, 2, 12};
constexpr ChunkLayout Rifx{4, 4, true, false, 2, 12};
constexpr ChunkLayout Iff{4, 4, true, false, 2, 12};
constexpr ChunkLayout Wave64{16, 8, false, true, 8, 40};
constexpr ChunkLayout Caf{4, 8, true, false, 1, 8};

// Wave64's chunk GUIDs are the RIFF name followed by these twelve bytes.
constexpr uint8_t Wave64Suffix[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00,
                                      0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr uint8_t Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                    0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

struct Found {
    uint64_t start = 0; // where the audio chunk's body starts
    uint64_t size = 0;  // the size its header declares for the body
    bool found = false;
    uint64_t ds64Data = 0; // RF64: the data size the ds64 chunk gives
};

bool IdIs(const uint8_t* id, const ChunkLayout& layout, const char* name)
{
    if (std::memcmp(id, name, 4) != 0)
        return false;
    return layout.idBytes == 4 || std::memcmp(id + 4, Wave64Suffix, sizeof Wave64Suffix) == 0;
}

bool OpenSize(uint64_t size, size_t sizeBytes)
{
    const uint64_t allOnes = sizeBytes == 8 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFu;
    // Writers to a pipe put 0, all ones or, for 64-bit sizes, the largest signed value.
    return size == 0 || size == allOnes ||
           (sizeBytes == 8 && size == uint64_t(std::numeric_limits<int64_t>::max()));
}

Found FindChunk(int fd, uint64_t fileSize, const ChunkLayout& layout, const char* audioId)
{
    Found result;
    uint64_t at = layout.firstChunk;
    const size_t headerBytes = layout.idBytes + layout.sizeBytes;
    for (int n = 0; n < MaxChunks && at + headerBytes <= fileSize; ++n) {
        std::array<uint8_t, 24> header{};
        if (!ReadAllAt(fd, header.data(), headerBytes, off_t(at)))
            break;
        uint64_t size = Bytes(header.data() + layout.idBytes, layout.sizeBytes, layout.bigEndian);
        // An open size stays as written, for the caller to recognise.
        if (layout.sizeCountsHeader && !OpenSize(size, layout.sizeBytes)) {
            if (size < headerBytes)
                break;
            size -= headerBytes;
        }
        const uint64_t body = at + headerBytes;
        if (IdIs(header.data(), layout, "ds64") && body + 16 <= fileSize) {
            uint8_t sizes[16];
            if (ReadAllAt(fd, sizes, sizeof sizes, off_t(body)))
                result.ds64Data = Bytes(sizes + 8, 8, false);
        }
        if (IdIs(header.data(), layout, audioId)) {
            result = {body, size, true, result.ds64Data};
            return result;
        }
        if (size > std::numeric_limits<uint64_t>::max() - body - layout.align)
            break;
        at = body + size;
        at += (layout.align - at % layout.align) % layout.align;
    }
    return result;
}

std::optional<DeclaredAudio> Judge(uint64_t start, uint64_t declared, uint64_t fileSize)
{
    if (start >= fileSize) {
        if (declared == 0)
            return std::nullopt;
        return DeclaredAudio{declared, 0};
    }
    const uint64_t held = fileSize - start;
    if (held >= declared)
        return std::nullopt;
    return DeclaredAudio{declared, held};
}

std::optional<DeclaredAudio> FromChunk(int fd, uint64_t fileSize, const ChunkLayout& layout,
                                       const char* audioId, bool rf64)
{
    const Found chunk = FindChunk(fd, fileSize, layout, audioId);
    if (!chunk.found)
        return std::nullopt;
    uint64_t declared = chunk.size;
    if (rf64 && declared == 0xFFFFFFFFu)
        declared = chunk.ds64Data;
    if (OpenSize(declared, rf64 ? 8 : layout.sizeBytes))
        return std::nullopt;
    return Judge(chunk.start, declared, fileSize);
}

} // namespace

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

    if (is(8, "WAVE")) {
        if (is(0, "RIFF"))
            return FromChunk(fd, fileSize, Riff, "data", false);
        if (is(0, "RIFX"))
            return FromChunk(fd, fileSize, Rifx, "data", false);
        if (is(0, "RF64") || is(0, "BW64"))
            return FromChunk(fd, fileSize, Riff, "data", true);
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return FromChunk(fd, fileSize, Iff, "SSND", false);
    if (std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0)
        return FromChunk(fd, fileSize, Wave64, "data", false);
    if (is(0, "caff"))
        return FromChunk(fd, fileSize, Caf, "data", false);
    if (is(0, ".snd") || is(0, "dns.")) {
        const bool big = is(0, ".snd");
        const uint64_t start = Bytes(head + 4, 4, big);
        const uint64_t declared = Bytes(head + 8, 4, big);
        if (OpenSize(declared, 4))
            return std::nullopt;
        return Judge(start, declared, fileSize);
    }
    return std::nullopt;
}
