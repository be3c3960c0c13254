// Vorbis comments (FLAC, Ogg Vorbis, Opus, Speex) read field by field within
// a budget: TagLib reads the whole block and drops a field over one bad byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

class SpanReader;
class TagBudget;

struct VorbisFields {
    // Keys in upper case, values valid UTF-8, in the file's order.
    std::vector<std::pair<std::string, std::string>> fields;
    // The preferred METADATA_BLOCK_PICTURE (a front cover, else the first),
    // decoded: the body of a FLAC picture block. Empty when there is none.
    std::string picture;
    // A bare image from the first of the older COVERART fields.
    std::string coverArt;
    // The pictures passed over for those above, named as PictureName does.
    std::vector<std::string> passedOver;
};

// Reads the comment block that in holds from its vendor string on.
VorbisFields ReadVorbisComments(SpanReader& in, TagBudget& budget);
