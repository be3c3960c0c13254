#include "FfmpegTags.h"

#include "platform/wmvcore/FfmpegPtr.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <memory>
#include <string>
#include <unordered_map>

namespace {

struct Options {
    AVDictionary* dict = nullptr;
    ~Options() { av_dict_free(&dict); }
};

// Demuxers of the containers a music library holds; playlists (hls, concat)
// and image or device demuxers are left out.
constexpr const char* AudioDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ac3,eac3,dts,dtshd,aac,mp3,mpc,mpc8,ape,wv,tta,caf,"
    "ogg,flac,wav,w64,aiff,au,asf,avi,mpeg,mpegts,flv,truehd,mlp,dsf,iff,tak,shn";

// Keys compared as FFmpeg does (av_strcasecmp: ASCII letters only), through a
// hash of each key in lower case, so that many tags cost linear time.
std::string Folded(const char* key)
{
    std::string folded = key;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

void Append(FfmpegTags& tags, std::unordered_map<std::string, size_t>& seen,
            const AVDictionary* dict, bool stream)
{
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        // A stream's title names a film's soundtrack, not the piece.
        if (!entry->value || !*entry->value || (stream && av_strcasecmp(entry->key, "title") == 0))
            continue;
        const auto [at, added] = seen.try_emplace(Folded(entry->key), tags.fields.size());
        if (added)
            tags.fields.emplace_back(entry->key, entry->value);
        else if (tags.fields[at->second].second != entry->value)
            tags.differing.emplace_back(entry->key);
    }
}

} // namespace

FfmpegTags FfmpegFields(const AVDictionary* container, const AVDictionary* stream)
{
    FfmpegTags tags;
    std::unordered_map<std::string, size_t> seen;
    Append(tags, seen, container, false);
    Append(tags, seen, stream, true);
    return tags;
}

FfmpegTags ReadFfmpegTags(const std::string& path)
{
    FfmpegTags tags;
    Options options;
    av_dict_set(&options.dict, "protocol_whitelist", "file", 0);
    av_dict_set(&options.dict, "format_whitelist", AudioDemuxers, 0);
    AVFormatContext* raw = nullptr;
    // "file:" keeps a name such as "http:x" or "pipe:1" a file name.
    const std::string url = "file:" + path;
    if (avformat_open_input(&raw, url.c_str(), nullptr, &options.dict) < 0)
        return tags;
    FormatContextPtr format(raw);
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    tags = FfmpegFields(format->metadata, audio >= 0 ? format->streams[audio]->metadata : nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        if (tags.cover.empty())
            tags.cover.assign(reinterpret_cast<const char*>(stream->attached_pic.data),
                              size_t(stream->attached_pic.size));
        else
            ++tags.otherPictures;
    }
    return tags;
}
