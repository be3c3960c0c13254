// Where the tags of a FLAC, Ogg or MP4 file or an APE tag lie, found through
// headers only, so that nothing large is read to find them.
#pragma once

#include "SpanReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FlacBlocks {
    std::vector<Span> comments; // VORBIS_COMMENT bodies
    struct Picture {
        Span body;
        uint32_t type = 0; // 3: front cover
    };
    std::vector<Picture> pictures;
};

// The metadata blocks after the "fLaC" at start (past an ID3v2 tag some
// taggers put in front); at most a few thousand.
FlacBlocks FindFlacBlocks(int fd, uint64_t fileSize, uint64_t start = 0);

// The second packet (the comments) of the first logical stream, as the spans
// of the page payloads that carry it, starting at its comment block (after
// the codec's own prefix). Empty for a codec without comments we know, or a
// packet that does not end before the file does.
std::vector<Span> FindOggComments(int fd, uint64_t fileSize);

// The item list of an MP4 (moov, udta, meta, ilst), its own header included,
// or nothing when the atoms do not lead there within the file.
std::optional<Span> FindMp4ItemList(int fd, uint64_t fileSize);

// The items of an MP4 item list (found above), each with its own header, as
// far as their headers lead within it.
struct Mp4Item {
    std::string type; // four bytes, such as "covr" or "\xA9nam"
    Span atom;
};
std::vector<Mp4Item> FindMp4Items(int fd, const Span& itemList);

// An APEv2 or APEv1 tag at the end of the file or just before an ID3v1 tag,
// its header (when it has one) and footer included.
std::optional<Span> FindApeTag(int fd, uint64_t fileSize);
