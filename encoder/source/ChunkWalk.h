// The chunks of the chunked audio containers (RIFF and its kin, IFF, Wave64,
// CAF), walked through their headers only, for the checks and tag readers
// that must not trust libsndfile's or TagLib's view of a hostile file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

// How one family of containers lays out its chunk headers.
struct ChunkLayout {
    size_t idBytes;        // 4, or a 16-byte GUID for Wave64
    size_t sizeBytes;      // 4 or 8
    bool bigEndian;
    bool sizeCountsHeader; // Wave64's size includes the chunk's own header
    uint64_t align;        // chunks start on multiples of this
    uint64_t firstChunk;   // offset of the first chunk
};

inline constexpr ChunkLayout RiffChunks{4, 4, false, false, 2, 12};
inline constexpr ChunkLayout RifxChunks{4, 4, true, false, 2, 12};
inline constexpr ChunkLayout IffChunks{4, 4, true, false, 2, 12};
inline constexpr ChunkLayout Wave64Chunks{16, 8, false, true, 8, 40};
inline constexpr ChunkLayout CafChunks{4, 8, true, false, 1, 8};
inline constexpr ChunkLayout DsdiffChunks{4, 8, true, false, 2, 16};
inline constexpr ChunkLayout DsfChunks{4, 8, false, true, 1, 0};

struct Chunk {
    std::array<uint8_t, 16> id{};
    uint64_t body = 0; // offset of the chunk's body
    uint64_t size = 0; // of the body as declared; for an open size, as written
    bool openSize = false; // 0 or all ones (or, in 64 bits, the largest signed value)

    // The chunk's four-letter name (the first four bytes of a Wave64 GUID,
    // which must carry the usual suffix to match).
    bool Is(const ChunkLayout& layout, const char* name) const;
};

// A size a writer to a pipe leaves open, as sizeBytes bytes give it.
bool IsOpenSize(uint64_t size, size_t sizeBytes);

// Calls visit for each chunk from the layout's first on, in file order, until
// it returns false, the file ends or a size would leave it. A hostile file of
// tiny chunks ends the walk after a few thousand.
void WalkChunks(int fd, uint64_t fileSize, const ChunkLayout& layout,
                const std::function<bool(const Chunk&)>& visit);

// Reads an unsigned number of n (at most 8) bytes.
uint64_t ReadNumber(const uint8_t* bytes, size_t n, bool bigEndian);
