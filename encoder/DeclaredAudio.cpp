#include "DeclaredAudio.h"

#include "ChunkWalk.h"
#include "platform/io/WholeIo.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr uint8_t Wave64Riff[16] = {'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                    0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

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
        sizeBytes = 8;
    }
    if (IsOpenSize(declared, sizeBytes))
        return std::nullopt;
    return Judge(audio->body, declared, fileSize);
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
    if (is(0, ".snd") || is(0, "dns.")) {
        const bool big = is(0, ".snd");
        const uint64_t declared = ReadNumber(head + 8, 4, big);
        if (IsOpenSize(declared, 4))
            return std::nullopt;
        return Judge(ReadNumber(head + 4, 4, big), declared, fileSize);
    }
    return std::nullopt;
}
