// Tags and cover of the containers TagLib has no reader for (Matroska, WebM,
// CAF, raw AC-3 and DTS...), as FFmpeg's demuxers give them.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct AVDictionary;

struct FfmpegTags {
    // The container's own tags, keys as FFmpeg names them ("title", "album_artist",
    // "REPLAYGAIN_TRACK_GAIN"), then the first audio stream's for keys not yet seen.
    std::vector<std::pair<std::string, std::string>> fields;
    // Keys met again (in the stream's tags) with another value, which fields lacks.
    std::vector<std::string> differing;
    std::string cover; // the first attached picture's bytes; empty when there is none
    int otherPictures = 0; // attached pictures after it
};

// The fields of a container's and its audio stream's (may be null) tags, as
// above, in time linear in their number.
FfmpegTags FfmpegFields(const AVDictionary* container, const AVDictionary* stream);

// Only local files, and only demuxers for audio and film containers, are opened,
// so that a playlist or a name that looks like a URL never reaches anything else.
// A file FFmpeg cannot open gives empty tags.
FfmpegTags ReadFfmpegTags(const std::string& path);
