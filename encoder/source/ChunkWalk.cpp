/*
 * Steps through a file's chunk headers and hands each chunk's name, offset and size to a callback,
 * without reading the bodies. Widths, byte order and alignment come from a ChunkLayout, so one
 * loop serves all the containers. WalkChunks decodes sizes with ReadNumber and marks open ones
 * with IsOpenSize; the callback may test the name with Chunk::Is and ends the walk by returning
 * false.
 */
#include "ChunkWalk.h"

#include "platform/io/WholeIo.h"

#include <cstring>
#include <limits>

namespace {

constexpr int MaxChunks = 4096;

// Wave64's chunk GUIDs are the RIFF name followed by these twelve bytes.
constexpr uint8_t Wave64Suffix[12] = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                      0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

} // namespace

bool Chunk::Is(const ChunkLayout& layout, const char* name) const
{
    if (std::memcmp(id.data(), name, 4) != 0)
        return false;
    return layout.idBytes == 4 || std::memcmp(id.data() + 4, Wave64Suffix, sizeof Wave64Suffix) == 0;
}

bool IsOpenSize(uint64_t size, size_t sizeBytes)
{
    const uint64_t allOnes = sizeBytes == 8 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFu;
    return size == 0 || size == allOnes ||
           (sizeBytes == 8 && size == uint64_t(std::numeric_limits<int64_t>::max()));
}

uint64_t ReadNumber(const uint8_t* bytes, size_t n, bool bigEndian)
{
    uint64_t value = 0;
    // Takes the most significant byte first: the bytes 01 00 give 256 in big-endian order and 1 in
    // little-endian.
    for (size_t i = 0; i < n; ++i)
        value |= uint64_t(bytes[bigEndian ? i : n - 1 - i]) << (8 * (n - 1 - i));
    return value;
}

void WalkChunks(int fd, uint64_t fileSize, const ChunkLayout& layout,
                const std::function<bool(const Chunk&)>& visit)
{
    const size_t headerBytes = layout.idBytes + layout.sizeBytes;
    uint64_t at = layout.firstChunk;
    for (int n = 0; n < MaxChunks && at + headerBytes <= fileSize; ++n) {
        // Room for the largest header, Wave64's 16-byte id and 8-byte size.
        uint8_t header[24];
        if (!ReadAllAt(fd, header, headerBytes, off_t(at)))
            return;
        Chunk chunk;
        std::memcpy(chunk.id.data(), header, layout.idBytes);
        chunk.body = at + headerBytes;
        chunk.size = ReadNumber(header + layout.idBytes, layout.sizeBytes, layout.bigEndian);
        chunk.openSize = IsOpenSize(chunk.size, layout.sizeBytes);
        // An open size stays as written, for the caller to recognise.
        if (layout.sizeCountsHeader && !chunk.openSize) {
            // A size below the header's own would wrap around in the subtraction.
            if (chunk.size < headerBytes)
                return;
            chunk.size -= headerBytes;
        }
        if (!visit(chunk))
            return;
        // Keeps the next offset, padding included, from wrapping back into the file.
        if (chunk.size > std::numeric_limits<uint64_t>::max() - chunk.body - layout.align)
            return;
        at = chunk.body + chunk.size;
        // With align 2, offset 45 moves to 46; the outer remainder leaves 46 where it is.
        at += (layout.align - at % layout.align) % layout.align;
    }
}
