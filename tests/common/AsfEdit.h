// Byte edits of fixtures, for tests that make damaged files from good ones:
// whole files in and out, and where a small ASF (WMA) file's objects lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zota::test {

using Bytes = std::vector<uint8_t>;

// Empty when the file cannot be read.
Bytes LoadBytes(const std::string& path);
bool SaveBytes(const std::string& path, const Bytes& bytes);

} // namespace zota::test

namespace zota::test::asf {

constexpr size_t DataObjectHead = 50; // identifier, size, file id, packet count, reserved

// Where the objects that the edits touch lie in a whole file; every offset is
// that of the object's first byte.
struct Layout {
    bool ok = false; // false when the file is not laid out as expected
    size_t fileProperties = 0;
    size_t streamProperties = 0; // the first one
    size_t data = 0;             // the data object, right after the header
    uint64_t dataSize = 0;
    uint64_t packets = 0;
    size_t packetSize = 0;

    // The stream's WAVEFORMATEX.
    size_t Wave() const { return streamProperties + 78; }
    size_t Packet(uint64_t n) const { return data + DataObjectHead + n * packetSize; }
};

// Reads the objects of a well-formed file with fixed-size packets.
Layout Parse(const Bytes& file);

// Little-endian values of size bytes.
uint64_t Get(const Bytes& file, size_t at, int size);
void Put(Bytes& file, size_t at, int size, uint64_t value);

// No data packets; the data object and the file's sizes and counts say so,
// its duration does not.
void DropPackets(Bytes& file, const Layout& layout);

// Makes packet n's head unreadable: the demuxer passes over the packet.
void ScribblePacket(Bytes& file, const Layout& layout, uint64_t n);

} // namespace zota::test::asf
