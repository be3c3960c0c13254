/*
 * Looks for a cue sheet inside a FLAC file, in a CUESHEET Vorbis comment or in the CUESHEET
 * metadata block. ReadFlacCueSheet skips a leading ID3v2 tag, checks the "fLaC" mark and walks the
 * metadata blocks, keeping the text of the one and the raw bytes of the other. Parsing waits until
 * the walk is over, since the comment is preferred whichever block comes first.
 */
#include "FlacCueSheet.h"

#include "support/RegularFile.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// A cue sheet is a few kilobytes; a metadata block beyond this is a picture
// or damage, never read.
constexpr uint32_t LargestBlockRead = 1u << 20;
constexpr unsigned MostBlocks = 1024;
constexpr uint8_t VorbisComment = 4, CueSheetBlock = 5;

// All or nothing: a file that ends before the requested bytes gives false, and the content of into
// is then not to be used.
bool ReadAt(int fd, std::string& into, uint64_t offset, size_t bytes)
{
    into.assign(bytes, '\0');
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, into.data() + done, bytes - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The caller must have checked that four bytes exist at this offset.
uint32_t Little32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The value of the first CUESHEET comment; empty when none.
std::string CueComment(const std::string& block)
{
    size_t at = 0;
    if (block.size() < 4)
        return {};
    // The block opens with a length-prefixed vendor string, skipped to reach the comment count.
    at = 4 + size_t(Little32(block, 0));
    if (at + 4 > block.size())
        return {};
    const uint32_t count = Little32(block, at);
    at += 4;
    for (uint32_t i = 0; i < count && at + 4 <= block.size(); ++i) {
        const size_t length = Little32(block, at);
        at += 4;
        // Subtracting cannot wrap, as the loop condition keeps at within the block.
        if (length > block.size() - at)
            return {};
        const std::string_view comment(block.data() + at, length);
        at += length;
        // A comment with nothing after the "=" is passed over, so a later one can still supply the
        // sheet.
        if (comment.size() > 9 && ::strncasecmp(comment.data(), "CUESHEET=", 9) == 0)
            return std::string(comment.substr(9));
    }
    return {};
}

// An ID3v2 tag some taggers put in front of a FLAC.
uint64_t Id3Size(int fd)
{
    std::string head;
    if (!ReadAt(fd, head, 0, 10) || head.compare(0, 3, "ID3") != 0)
        return 0;
    uint64_t size = 0;
    // Seven bits per byte: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, so the FLAC starts at 267, or 277
    // with a footer.
    for (size_t i = 6; i < 10; ++i)
        size = (size << 7) | (uint8_t(head[i]) & 0x7f);
    return 10 + size + ((uint8_t(head[5]) & 0x10) ? 10 : 0);
}

} // namespace

FlacCueRead ReadFlacCueSheet(const std::string& path)
{
    std::string error;
    const UniqueFd file = OpenRegularFile(path, error);
    if (!file.valid())
        return {};
    uint64_t at = Id3Size(file.get());
    std::string bytes;
    if (!ReadAt(file.get(), bytes, at, 4) || bytes != "fLaC")
        return {};
    at += 4;
    std::string comment, block;
    for (unsigned n = 0; n < MostBlocks; ++n) {
        std::string header;
        if (!ReadAt(file.get(), header, at, 4))
            break;
        const auto type = uint8_t(header[0]) & 0x7f;
        const uint32_t length = uint32_t(uint8_t(header[1])) << 16 | uint32_t(uint8_t(header[2])) << 8 |
                                uint8_t(header[3]);
        at += 4;
        // Testing for empty rather than seen lets a later block of the same type step in when an
        // earlier one gave nothing.
        if ((type == VorbisComment && comment.empty()) || (type == CueSheetBlock && block.empty())) {
            std::string body;
            if (length <= LargestBlockRead && ReadAt(file.get(), body, at, length)) {
                if (type == VorbisComment)
                    comment = CueComment(body);
                else
                    block = std::move(body);
            }
        }
        // Advances by the header's length even when the body was too large or unreadable.
        at += length;
        if (uint8_t(header[0]) & 0x80)
            break;
    }
    if (!comment.empty()) {
        CueParse parse = ParseCueSheet(comment);
        // The comment's FILE lines name what the FLAC was made from: its audio is the FLAC.
        if (parse.sheet && parse.sheet->files.size() == 1) {
            parse.sheet->files = {std::string()};
            return {FlacCue::Found, std::move(parse)};
        }
        // With a block at hand, an unusable comment is no failure yet: the block decides below.
        if (block.empty())
            return {FlacCue::Broken, parse.sheet ? CueParse{std::nullopt, "its CUESHEET comment names several files"}
                                                 : std::move(parse)};
    }
    if (block.empty())
        return {};
    CueParse parse = ParseFlacCueSheetBlock(block);
    return {parse.sheet ? FlacCue::Found : FlacCue::Broken, std::move(parse)};
}
