/*
 * Opens one local file with FFmpeg's demuxers and gathers its tags and first attached picture
 * without decoding any audio. ReadFfmpegTags calls Append twice, first with the container's
 * dictionary and then with the best audio stream's; since Append passes over keys already held,
 * that order lets the container's values win. A file that fails to open gives an empty result.
 */
#include "FfmpegTags.h"

#include "platform/wmvcore/FfmpegPtr.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <memory>
#include <string>

namespace {

// avformat_open_input takes the options it uses out of the dictionary and leaves the others in it,
// so what remains is freed here on every return path.
struct Options {
    AVDictionary* dict = nullptr;
    ~Options() { av_dict_free(&dict); }
};

// Demuxers of the containers a music library holds; playlists (hls, concat)
// and image or device demuxers are left out.
constexpr const char* AudioDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ac3,eac3,dts,dtshd,aac,mp3,mpc,mpc8,ape,wv,tta,caf,"
    "ogg,flac,wav,w64,aiff,au,asf,avi,mpeg,mpegts,flv,truehd,mlp,dsf,iff,tak,shn";

void Append(FfmpegTags& tags, const AVDictionary* dict, bool stream)
{
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = entry->key;
        // Compared without case, so a stream's "ARTIST" is dropped once the container gave
        // "artist".
        const bool seen = std::any_of(tags.fields.begin(), tags.fields.end(), [&](const auto& field) {
            return av_strcasecmp(field.first.c_str(), key.c_str()) == 0;
        });
        // A stream's title names a film's soundtrack, not the piece.
        if (stream && av_strcasecmp(entry->key, "title") == 0)
            continue;
        if (!seen && entry->value && *entry->value)
            tags.fields.emplace_back(key, entry->value);
    }
}

} // namespace

FfmpegTags ReadFfmpegTags(const std::string& path)
{
    FfmpegTags tags;
    Options options;
    av_dict_set(&options.dict, "protocol_whitelist", "file", 0);
    av_dict_set(&options.dict, "format_whitelist", AudioDemuxers, 0);
    AVFormatContext* raw = nullptr;
    // "file:" keeps a name such as "http:x" or "pipe:1" a file name.
    const std::string url = "file:" + path;
    // On failure FFmpeg frees the context itself and leaves raw null, so it is handed to its owner
    // only after success.
    if (avformat_open_input(&raw, url.c_str(), nullptr, &options.dict) < 0)
        return tags;
    FormatContextPtr format(raw);
    Append(tags, format->metadata, false);
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0)
        Append(tags, format->streams[audio]->metadata, true);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
            tags.cover.assign(reinterpret_cast<const char*>(stream->attached_pic.data),
                              size_t(stream->attached_pic.size));
            break;
        }
    }
    return tags;
}
