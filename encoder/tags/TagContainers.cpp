/*
 * Finds the byte ranges that hold the tags of FLAC, Ogg, MP4 and APE by following the lengths in
 * their headers and stepping over the bodies. Each finder works on an open descriptor and returns
 * spans, which a SpanReader can then read in order. MP4 atoms go through WalkAtoms: FindAtom uses
 * it to descend one level at a time, and FindMp4Items to list the children of the range that
 * FindMp4ItemList returns. Loops over blocks, atoms and pages are capped in count as well as by
 * the end of the file, so a file of countless tiny pieces cannot hold a reader for long.
 */
#include "TagContainers.h"

#include "platform/io/WholeIo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Caps the FLAC blocks of a file and also the atoms walked at one level of an MP4.
constexpr int MaxBlocks = 4096;
// A comment packet of a few GiB spans about this many pages.
constexpr int MaxPages = 1 << 18;
constexpr size_t PageHeaderBytes = 27;

// The prefix of the comment packet for each codec, told by its first packet.
struct OggCodec {
    std::string_view first;
    std::string_view commentPrefix;
};
// The marker of Ogg FLAC is written as two literals because a hex escape takes in every hex digit
// after it, and F is one.
constexpr OggCodec OggCodecs[] = {
    {"\x01vorbis", "\x03vorbis"},
    {"OpusHead", "OpusTags"},
    {"Speex   ", ""},
    // FLAC in Ogg: the comment is a metadata block with its four-byte header.
    {"\x7f" "FLAC", "\x04"},
};

// Drops the first n bytes of spans.
void DropFront(std::vector<Span>& spans, uint64_t n)
{
    // With spans of 3 and 10 bytes and n of 7, the first span vanishes and the second starts 4
    // bytes later with 6 left. Spans cut to nothing are not kept.
    std::vector<Span> kept;
    for (Span span : spans) {
        const uint64_t cut = std::min(n, span.length);
        n -= cut;
        span.offset += cut;
        span.length -= cut;
        if (span.length > 0)
            kept.push_back(span);
    }
    spans.swap(kept);
}

struct Atom {
    // Four bytes without a terminating null: compare with memcmp and give the length when making a
    // string.
    char type[4];
    uint64_t start = 0; // of its header
    uint64_t body = 0;
    uint64_t end = 0;
};

// Each atom from start to end, by their headers, until one does not fit or
// visit returns false.
template <typename Visit>
void WalkAtoms(int fd, uint64_t start, uint64_t end, Visit visit)
{
    uint64_t at = start;
    for (int n = 0; n < MaxBlocks && at + 8 <= end; ++n) {
        uint8_t header[16];
        if (!ReadAllAt(fd, header, 8, off_t(at)))
            break;
        Atom atom;
        std::memcpy(atom.type, header + 4, 4);
        atom.start = at;
        uint64_t size = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 |
                        uint64_t(header[2]) << 8 | header[3];
        atom.body = at + 8;
        // A size of 1 says that the real size follows the type as 64 bits, so the body starts 16
        // bytes in instead of 8.
        if (size == 1) {
            if (at + 16 > end || !ReadAllAt(fd, header + 8, 8, off_t(at + 8)))
                break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | header[i];
            atom.body = at + 16;
        } else if (size == 0) {
            size = end - at; // to the end of what holds it
        }
        // The size counts the header too; a smaller one could leave the walk standing still.
        // Comparing with end - at avoids the overflow that at + size could have with a huge 64-bit
        // size.
        if (size < atom.body - at || size > end - at)
            break;
        atom.end = at + size;
        if (!visit(atom))
            return;
        at = atom.end;
    }
}

// The first atom named type among those from start to end.
std::optional<Atom> FindAtom(int fd, uint64_t start, uint64_t end, const char* type)
{
    std::optional<Atom> found;
    // Returning true asks for the next atom, false ends the walk.
    WalkAtoms(fd, start, end, [&](const Atom& atom) {
        if (std::memcmp(atom.type, type, 4) != 0)
            return true;
        found = atom;
        return false;
    });
    return found;
}

} // namespace

FlacBlocks FindFlacBlocks(int fd, uint64_t fileSize, uint64_t start)
{
    FlacBlocks found;
    // Steps over the four-byte marker, which is not checked here.
    uint64_t at = start + 4;
    for (int n = 0; n < MaxBlocks && at + 4 <= fileSize; ++n) {
        uint8_t header[4];
        if (!ReadAllAt(fd, header, sizeof header, off_t(at)))
            break;
        const uint64_t length = uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
        // A body running past the end of the file is clipped to it, so its span may be shorter
        // than the header says.
        const Span body{at + 4, std::min(length, fileSize - (at + 4))};
        // The top bit of this byte marks the last block; the type is in the other seven.
        const int type = header[0] & 0x7F;
        if (type == 4) {
            found.comments.push_back(body);
        } else if (type == 6) {
            // A picture block opens with its type as a big-endian number, so four bytes tell the
            // front cover from others without loading the image.
            uint8_t kind[4];
            if (body.length >= 4 && ReadAllAt(fd, kind, sizeof kind, off_t(body.offset)))
                found.pictures.push_back({body, uint32_t(kind[0]) << 24 | uint32_t(kind[1]) << 16 |
                                                    uint32_t(kind[2]) << 8 | kind[3]});
        }
        if (header[0] & 0x80)
            break;
        // Uses the unclipped length: after a block that was cut short, at lies past the file and
        // the loop ends.
        at = body.offset + length;
    }
    return found;
}

std::vector<Span> FindOggComments(int fd, uint64_t fileSize)
{
    std::vector<Span> spans;
    uint32_t serial = 0;
    int packet = 0;
    std::string_view prefix;
    bool known = false;
    uint64_t at = 0;
    for (int page = 0; page < MaxPages && at + PageHeaderBytes <= fileSize; ++page) {
        uint8_t header[PageHeaderBytes];
        uint8_t lacing[255];
        if (!ReadAllAt(fd, header, sizeof header, off_t(at)) || std::memcmp(header, "OggS", 4) != 0)
            break;
        // Byte 26 counts the lacing values that follow the fixed header; their sum is the length
        // of the page's payload.
        const size_t segments = header[26];
        if (!ReadAllAt(fd, lacing, segments, off_t(at + PageHeaderBytes)))
            break;
        // Pages of several streams can be interleaved; the serial number, little-endian, tells
        // which stream a page belongs to.
        const uint32_t pageSerial = uint32_t(header[14]) | uint32_t(header[15]) << 8 |
                                    uint32_t(header[16]) << 16 | uint32_t(header[17]) << 24;
        uint64_t offset = at + PageHeaderBytes + segments;
        if (page == 0) {
            serial = pageSerial;
            char first[8] = {};
            // Eight bytes cover the longest marker in OggCodecs.
            if (!ReadAllAt(fd, first, sizeof first, off_t(offset)))
                break;
            for (const OggCodec& codec : OggCodecs)
                if (std::string_view(first, codec.first.size()) == codec.first) {
                    prefix = codec.commentPrefix;
                    known = true;
                }
            if (!known)
                return {};
        }
        // A packet ends at the first lacing value below 255: 300 bytes are laced as 255 and 45,
        // and exactly 255 bytes as 255 and 0. A packet without such an end continues on the
        // stream's next page, so packet is kept across pages.
        for (size_t s = 0; s < segments; ++s) {
            const uint64_t length = lacing[s];
            if (pageSerial == serial && packet == 1 && length > 0) {
                // Segments that touch are joined, which gives one span for each page's share of
                // the packet; the next page's header breaks the run.
                if (!spans.empty() && spans.back().offset + spans.back().length == offset)
                    spans.back().length += length;
                else
                    spans.push_back({offset, length});
            }
            offset += length;
            if (pageSerial == serial && length < 255 && ++packet == 2) {
                // Lacing values only claim a length, so the payload may reach past the end of a
                // truncated file.
                if (offset > fileSize)
                    return {};
                // For Ogg FLAC only the low seven bits are compared, as the top bit may be set
                // when the comment is the last metadata block.
                std::string actual(prefix.size(), '\0');
                SpanReader check(fd, spans);
                if (!check.Read(actual.data(), actual.size()) ||
                    (prefix != "\x04" && actual != prefix) ||
                    (prefix == "\x04" && (uint8_t(actual[0]) & 0x7F) != 4))
                    return {};
                // Ogg FLAC's block header has three bytes of length after the type.
                DropFront(spans, prefix == "\x04" ? 4 : prefix.size());
                return spans;
            }
        }
        at = offset;
    }
    return {};
}

std::optional<Span> FindMp4ItemList(int fd, uint64_t fileSize)
{
    // Each search stays within the body of the atom found before it, and a missing level makes the
    // following ones empty.
    const auto moov = FindAtom(fd, 0, fileSize, "moov");
    const auto udta = moov ? FindAtom(fd, moov->body, moov->end, "udta") : std::nullopt;
    const auto meta = udta ? FindAtom(fd, udta->body, udta->end, "meta") : std::nullopt;
    if (!meta)
        return std::nullopt;
    // ISO's meta has a version and flags before its children; QuickTime's has not.
    uint64_t children = meta->body;
    char next[8];
    // A child's type stands four bytes into it, so "hdlr" at this place means that the children
    // start at once; anything else is taken as the four bytes of version and flags.
    if (meta->body + 8 <= meta->end && ReadAllAt(fd, next, sizeof next, off_t(meta->body)) &&
        std::memcmp(next + 4, "hdlr", 4) != 0)
        children += 4;
    const auto ilst = FindAtom(fd, children, meta->end, "ilst");
    if (!ilst)
        return std::nullopt;
    return Span{ilst->start, ilst->end - ilst->start};
}

std::optional<Span> FindApeTag(int fd, uint64_t fileSize)
{
    constexpr uint64_t FooterBytes = 32;
    // Looks for the footer at the very end first, then before the 128 bytes of an ID3v1 tag.
    for (const uint64_t trailer : {uint64_t(0), uint64_t(128)}) {
        if (fileSize < FooterBytes + trailer)
            continue;
        const uint64_t footer = fileSize - trailer - FooterBytes;
        uint8_t bytes[FooterBytes];
        if (!ReadAllAt(fd, bytes, sizeof bytes, off_t(footer)) ||
            std::memcmp(bytes, "APETAGEX", 8) != 0)
            continue;
        const auto number = [&](size_t at) {
            return uint64_t(bytes[at]) | uint64_t(bytes[at + 1]) << 8 | uint64_t(bytes[at + 2]) << 16 |
                   uint64_t(bytes[at + 3]) << 24;
        };
        // The size counts the items and the footer; a header, when flagged, comes on top.
        const uint64_t size = number(12);
        // With a size of 132 and the header flag set, the span covers 164 bytes ending with the
        // footer.
        const uint64_t header = (number(20) & 0x80000000u) ? FooterBytes : 0;
        const uint64_t end = footer + FooterBytes;
        // Keeps the start of the span from wrapping below zero. A footer with an impossible size
        // ends the search.
        if (size < FooterBytes || size + header > end)
            return std::nullopt;
        return Span{end - size - header, size + header};
    }
    return std::nullopt;
}

std::vector<Mp4Item> FindMp4Items(int fd, const Span& itemList)
{
    std::vector<Mp4Item> items;
    const uint64_t end = itemList.offset + itemList.length;
    uint8_t size[4];
    if (itemList.length < 8 || !ReadAllAt(fd, size, sizeof size, off_t(itemList.offset)))
        return items;
    // A size of 1: a 64-bit size follows the type.
    const uint64_t header = size[0] == 0 && size[1] == 0 && size[2] == 0 && size[3] == 1 ? 16 : 8;
    WalkAtoms(fd, itemList.offset + header, end, [&](const Atom& atom) {
        // The item's span starts at its header, not its body.
        items.push_back({std::string(atom.type, 4), {atom.start, atom.end - atom.start}});
        return true;
    });
    return items;
}
