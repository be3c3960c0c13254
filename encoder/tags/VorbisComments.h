// Vorbis comments (FLAC, Ogg Vorbis, Opus, Speex) read field by field within
// a budget: TagLib reads the whole block and drops a field over one bad byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

class SpanReader;
class TagBudget;

struct VorbisFields {
    // Keys in upper case up to a colon, values valid UTF-8, in the file's order.
    std::vector<std::pair<std::string, std::string>> fields;
    // Each METADATA_BLOCK_PICTURE, decoded: the body of a FLAC picture block,
    // taken from the budget's pictures.
    std::vector<std::string> pictures;
    // The bare images of the older COVERART fields.
    std::vector<std::string> coverArts;
};

// Reads the comment block that in holds from its vendor string on.
VorbisFields ReadVorbisComments(SpanReader& in, TagBudget& budget);
