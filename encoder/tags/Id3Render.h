// A source's tags as the bytes of an ID3v2.3 or ID3v2.4 tag, frame by frame
// as MusicBrainz Picard writes them. TagLib's own rendering of version 2.3
// drops frames that Picard keeps there (TSOP, TSOA, TSOT, TSST) and names
// others by another table, so the frames are put together here.
#pragma once

#include "SourceTags.h"

#include <string>
#include <utility>
#include <vector>

// The whole tag, header included; empty when tags hold nothing to write.
std::string RenderId3v2(const SourceTags& tags, const Mp3TagOptions& options);

// The ID3v1 tag of tags: what fits its 128 bytes, each field cut to its place.
std::string RenderId3v1(const SourceTags& tags);

// One TXXX frame of the version (3 or 4), header included.
std::string RenderUserTextFrame(int version, const std::string& description, const std::string& value);

// The frames of an ID3v2 tag, each whole with its header, and its version.
struct Id3Frames {
    int version = 0; // 0: no tag that can be walked
    std::vector<std::pair<std::string, std::string>> frames; // id, whole frame
};
Id3Frames SplitId3v2(const std::string& tag);

// The description of a TXXX frame (whole), as UTF-8.
std::string UserTextDescription(int version, const std::string& frame);

// A tag of version 3 or 4 around frames.
std::string JoinId3v2(int version, const std::string& frames);
