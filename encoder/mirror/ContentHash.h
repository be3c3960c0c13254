// The fingerprints a mirror tells changes by: of a source's decoded audio
// (so a tag edit, or the same audio in a new container, is no audio change),
// of the tags an MP3 would carry, and of a file's bytes.
#pragma once

#include <functional>
#include <string>

struct Mp3TagOptions;
struct SourceTags;

struct HashOutcome {
    std::string hash;  // lower-case hex; empty on a failure
    std::string error; // why there is none, in words, not naming the file
};

// Of the 16-bit PCM the source's reader delivers and its layout, read whole
// and judged complete as an encode judges it; stopped is asked between blocks.
HashOutcome AudioHash(const std::string& path, const std::function<bool()>& stopped = {});

// Of what the MP3's tag would hold: the fields, the ReplayGain entries, the
// cover and the options that shape the tag.
std::string TagsHash(const SourceTags& tags, const Mp3TagOptions& options);

// Of every byte of a regular file.
HashOutcome FileHash(const std::string& path);
