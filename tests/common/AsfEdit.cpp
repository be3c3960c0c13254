/*
 * Finds the objects of an ASF file held in memory and changes its bytes in place, to make damaged
 * files from good ones. A test loads the bytes, parses them, edits them and saves the result. The
 * edits use the parsed offsets without checking them, so they need a layout whose ok is set.
 * Dropping the packets makes the old layout's packet count and data size stale.
 */
#include "AsfEdit.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace zota::test::asf {
namespace {

using Guid = std::array<uint8_t, 16>;

// Object identifiers as they lie in the file.
constexpr Guid HeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid DataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid FileProperties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid StreamProperties{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

constexpr size_t ObjectHead = 24;       // identifier and 64-bit size
constexpr size_t HeaderObjectHead = 30; // plus object count and two reserved bytes

bool IsObject(const Bytes& b, size_t at, const Guid& id)
{
    // The whole 24-byte head has to fit, not just the identifier, so that a caller can go on to
    // read the size behind it.
    return at + ObjectHead <= b.size() && std::equal(id.begin(), id.end(), b.begin() + long(at));
}

} // namespace

uint64_t Get(const Bytes& file, size_t at, int size)
{
    uint64_t value = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234. A position past the end throws
    // std::out_of_range through at().
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | file.at(at + size_t(i));
    return value;
}

void Put(Bytes& file, size_t at, int size, uint64_t value)
{
    for (int i = 0; i < size; ++i)
        file.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

// Each early return leaves ok false, though offsets found up to then stay filled in.
Layout Parse(const Bytes& file)
{
    Layout l;
    if (!IsObject(file, 0, HeaderObject))
        return l;
    const uint64_t headerEnd = Get(file, 16, 8);
    // Stops at the nearer of the header's stated end and the real end of the file, so an
    // overstated header size does not lead past the bytes.
    for (uint64_t at = HeaderObjectHead; at + ObjectHead <= std::min<uint64_t>(headerEnd, file.size());) {
        if (IsObject(file, at, FileProperties) && l.fileProperties == 0)
            l.fileProperties = at;
        if (IsObject(file, at, StreamProperties) && l.streamProperties == 0)
            l.streamProperties = at;
        const uint64_t size = Get(file, at + 16, 8);
        // A size below the object's own head, zero above all, would keep the walk from moving on
        // properly.
        if (size < ObjectHead)
            return l;
        at += size;
    }
    l.data = headerEnd;
    if (l.fileProperties == 0 || l.streamProperties == 0 || !IsObject(file, l.data, DataObject))
        return l;
    l.dataSize = Get(file, l.data + 16, 8);
    l.packets = Get(file, l.data + 40, 8);
    l.packetSize = Get(file, l.fileProperties + 92, 4);
    // Equal smallest and largest packet sizes mean fixed-size packets, which Packet(n) relies on.
    // The data object must then add up exactly: 10 packets of 100 bytes need 50 + 1000 = 1050.
    l.ok = l.packetSize == Get(file, l.fileProperties + 96, 4) && l.packets > 0 &&
           l.dataSize == DataObjectHead + l.packets * l.packetSize &&
           l.data + l.dataSize <= file.size();
    return l;
}

void DropPackets(Bytes& file, const Layout& l)
{
    // Cut first, because the file size written below is taken from the shortened vector.
    file.resize(l.data + DataObjectHead);
    Put(file, l.data + 16, 8, DataObjectHead);
    Put(file, l.data + 40, 8, 0);
    Put(file, l.fileProperties + 40, 8, file.size());
    Put(file, l.fileProperties + 56, 8, 0);
}

void ScribblePacket(Bytes& file, const Layout& l, uint64_t n)
{
    // Nothing is checked here: n must be below the packet count and a packet at least 16 bytes
    // long.
    std::fill_n(file.begin() + long(l.Packet(n)), 16, uint8_t(0xFF));
}

} // namespace zota::test::asf

namespace zota::test {

Bytes LoadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool SaveBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing here brings a late write error, such as a full disk, into the result; the
    // destructor would drop it.
    return bool(out.flush());
}

} // namespace zota::test
