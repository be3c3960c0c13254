// Where the tags of a FLAC or Ogg file lie, found through the headers of its
// blocks and pages only, so that nothing large is read to find them.
#pragma once

#include "SpanReader.h"

#include <cstdint>
#include <vector>

struct FlacBlocks {
    std::vector<Span> comments; // VORBIS_COMMENT bodies
    struct Picture {
        Span body;
        uint32_t type = 0; // 3: front cover
    };
    std::vector<Picture> pictures;
};

// The metadata blocks after "fLaC"; at most a few thousand.
FlacBlocks FindFlacBlocks(int fd, uint64_t fileSize);

// The second packet (the comments) of the first logical stream, as the spans
// of the page payloads that carry it, starting at its comment block (after
// the codec's own prefix). Empty for a codec without comments we know, or a
// packet that does not end before the file does.
std::vector<Span> FindOggComments(int fd, uint64_t fileSize);
