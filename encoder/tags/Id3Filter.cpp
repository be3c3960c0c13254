/*
 * Walks an ID3v2 tag from its header to its last frame and builds a new tag from the frames that
 * pass. Each frame's declared size is held against the bytes left in the tag and against the
 * budget before a buffer of that size is made. Version 2.2 tags and unsynchronised 2.3 tags are
 * not walked but copied whole when the budget takes them. The reader moves forward only, so a
 * frame has to be read or skipped in full before the next header can be read.
 */
#include "Id3Filter.h"

#include "SpanReader.h"
#include "TagBudget.h"
#include "TextUtf8.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t HeaderBytes = 10;
constexpr uint8_t Unsynchronised = 0x80;
constexpr uint8_t ExtendedHeader = 0x40;
constexpr uint8_t Footer = 0x10;
constexpr uint8_t Utf8Encoding = 3;

// Seven bits count in each byte, the highest first: 00 00 02 01 gives 2 * 128 + 1 = 257.
uint32_t SyncSafe(const uint8_t* p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 |
           uint32_t(p[3] & 0x7F);
}

uint32_t BigEndian(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The inverse of the two readers above: 300 becomes 00 00 02 2C sync-safe and 00 00 01 2C as plain
// big-endian.
void PutSize(uint8_t* p, uint32_t size, bool syncSafe)
{
    for (int i = 0; i < 4; ++i)
        p[i] = syncSafe ? uint8_t(size >> (7 * (3 - i)) & 0x7F) : uint8_t(size >> (8 * (3 - i)));
}

std::string FrameName(std::string_view id)
{
    static constexpr std::pair<std::string_view, const char*> Names[] = {
        {"TIT2", "title"}, {"TPE1", "artist"}, {"TALB", "album"},
        {"TPE2", "album artist"}, {"COMM", "comment"}, {"TCON", "genre"},
        {"TCOM", "composer"}, {"TXXX", "user text frame"}, {"USLT", "lyrics"},
        {"APIC", "cover"}};
    for (const auto& [frame, name] : Names)
        if (frame == id)
            return name;
    return "ID3 frame " + std::string(id);
}

// Frames whose text follows one encoding byte (after the language for
// comments and lyrics, whose three letters stay valid whatever happens).
bool IsText(std::string_view id)
{
    return id[0] == 'T' || id == "COMM" || id == "USLT";
}

} // namespace

std::string ReadBoundedId3(SpanReader& in, TagBudget& budget)
{
    uint8_t header[HeaderBytes];
    if (!in.Read(header, sizeof header) || std::memcmp(header, "ID3", 3) != 0 ||
        header[3] < 2 || header[3] > 4)
        return {};
    const uint8_t version = header[3];
    const uint8_t flags = header[5];
    const uint64_t declared = SyncSafe(header + 6);
    // A header may declare more than in still holds; the smaller number bounds the allocations and
    // the walk below.
    const uint64_t size = std::min<uint64_t>(declared, in.Remaining());

    // Unsynchronised whole tags (and version 2.2's short frames) are rare
    // enough to be taken whole when small, and left out otherwise.
    if (version == 2 || (version == 3 && (flags & Unsynchronised))) {
        if (!budget.TakeText("ID3 tag", size))
            return {};
        std::string tag(HeaderBytes + size_t(size), '\0');
        std::memcpy(tag.data(), header, HeaderBytes);
        if (!in.Read(tag.data() + HeaderBytes, size_t(size)))
            return {};
        // The copied header still carries the declared size, which may exceed the bytes that were
        // there.
        PutSize(reinterpret_cast<uint8_t*>(tag.data()) + 6, uint32_t(size), true);
        return tag;
    }

    // Bytes consumed after the tag header. It stays at or below size, so size - used below cannot
    // wrap.
    uint64_t used = 0;
    if (flags & ExtendedHeader) {
        uint8_t bytes[4];
        if (!in.Read(bytes, sizeof bytes))
            return {};
        // 2.3 counts the bytes after the size, 2.4 the whole extended header.
        const uint64_t extended = version == 3 ? 4 + uint64_t(BigEndian(bytes)) : SyncSafe(bytes);
        // The four size bytes are already read, so only the rest is skipped. A value below 4 would
        // wrap in that subtraction.
        if (extended < 4 || extended > size || !in.Skip(extended - 4))
            return {};
        used = extended;
    }

    const bool syncSafeFrames = version == 4;
    std::string body;
    // Shared by the pictures of this tag: each one kept lowers what the next may take.
    uint64_t coverLeft = tag_limits::MaxCoverBytes;
    while (used + HeaderBytes <= size) {
        uint8_t frame[HeaderBytes];
        if (!in.Read(frame, sizeof frame))
            break;
        used += HeaderBytes;
        if (frame[0] == 0) // padding
            break;
        const std::string_view id(reinterpret_cast<const char*>(frame), 4);
        const uint64_t frameSize = syncSafeFrames ? SyncSafe(frame + 4) : BigEndian(frame + 4);
        // A frame that claims more than the tag has left ends the walk, but the frames gathered
        // before it are still returned.
        if (frameSize > size - used)
            break;
        used += frameSize;
        const bool cover = id == "APIC";
        // A picture over coverLeft never reaches FitsCover; the LeaveOut below reports it instead.
        const bool fits = cover ? frameSize <= coverLeft && budget.FitsCover(FrameName(id), frameSize)
                                : budget.TakeText(FrameName(id), frameSize);
        if (cover && frameSize > coverLeft)
            budget.LeaveOut(FrameName(id) + " (" + std::to_string(frameSize) +
                            " bytes past what one ID3v2 tag holds)");
        if (!fits) {
            if (!in.Skip(frameSize))
                break;
            continue;
        }
        if (cover)
            coverLeft -= frameSize;
        std::string data(size_t(frameSize), '\0');
        if (!in.Read(data.data(), data.size()))
            break;
        // Frame flags (compression, encryption, unsynchronisation) leave the
        // bytes as they are.
        const bool plain = frame[8] == 0 && frame[9] == 0;
        // Only version 2.4 text marked as UTF-8 is checked. With a frame flag set, the bytes may
        // be compressed or encrypted and not be text at all.
        if (version == 4 && plain && IsText(id) && !data.empty() && uint8_t(data[0]) == Utf8Encoding) {
            bool replaced = false;
            std::string text = ValidUtf8(std::string_view(data).substr(1), &replaced);
            if (replaced) {
                budget.Replaced(FrameName(id));
                data = data.substr(0, 1) + text;
            }
        }
        // Replacing text may have changed the length, so the size is written again, in the form
        // this version reads.
        PutSize(frame + 4, uint32_t(data.size()), syncSafeFrames);
        body.append(reinterpret_cast<const char*>(frame), HeaderBytes);
        body += data;
    }
    if (body.empty())
        return {};
    uint8_t out[HeaderBytes];
    std::memcpy(out, header, HeaderBytes);
    // The extended header was skipped and no footer is written, so their bits must go; the other
    // flags still describe the copied frames.
    out[5] = uint8_t(flags & ~(ExtendedHeader | Footer));
    PutSize(out + 6, uint32_t(body.size()), true);
    return std::string(reinterpret_cast<const char*>(out), HeaderBytes) + body;
}
