// The formats a source may have, from the list of readers.
#include "AudioFormats.h"

#include "Readers.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative values,
// which a byte of a UTF-8 name may be where char is signed.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Appends in the order of arrival and drops an empty extension, "mp3" and one already listed. The
// comparison is exact, so callers must pass lower case: "WAV" would pass as new beside "wav".
void AddOnce(std::vector<std::string>& list, const std::string& extension)
{
    if (!extension.empty() && extension != "mp3" &&
        std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(extension);
}

// libsndfile's major formats that have a shared MIME type of their own. An Ogg
// file is typed by the codec it carries; a WAV may also be known only by its
// RIFF content.
std::vector<std::string> SndFileMimeTypes(int major)
{
    // A major format without a case gets an empty list: it still counts by its extensions but adds
    // nothing to SourceMimeTypes.
    switch (major) {
    case SF_FORMAT_AIFF: return {"audio/x-aiff", "audio/x-aifc"};
    case SF_FORMAT_AU: return {"audio/basic"};
    case SF_FORMAT_FLAC: return {"audio/flac"};
    case SF_FORMAT_OGG: return {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-opus+ogg"};
    case SF_FORMAT_VOC: return {"audio/x-voc"};
    case SF_FORMAT_WAV: return {"audio/x-wav", "audio/x-riff"};
    case SF_FORMAT_WAVEX: return {"audio/x-wav"};
    case SF_FORMAT_XI: return {"audio/x-xi"};
    default: return {};
    }
}

// Asks the library itself, hence the null file handle. A command that fails leaves count at 0 and
// a negative answer becomes 0, so the loops over the result then do nothing.
int Count(int command)
{
    int count = 0;
    sf_command(nullptr, command, &count, sizeof count);
    return std::max(count, 0);
}

} // namespace

std::vector<AudioFormat> SndFileFormats()
{
    std::vector<AudioFormat> formats;
    // Runs parallel to formats: types[i] is the major type of formats[i]. The second loop finds a
    // format's position through it, so both must grow together.
    std::vector<int> types;
    for (int i = 0; i < Count(SFC_GET_FORMAT_MAJOR_COUNT); ++i) {
        SF_FORMAT_INFO info{};
        // The format field carries the index into the call and the format's code out of it, so it
        // is set again for each pass.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.name)
            continue;
        AudioFormat format{info.name, {}, FormatReader::SndFile,
                           SndFileMimeTypes(info.format & SF_FORMAT_TYPEMASK)};
        // A missing extension becomes an empty string, which AddOnce drops. The format stays for
        // now, since a simple format may still give it one.
        AddOnce(format.extensions, Lower(info.extension ? info.extension : ""));
        formats.push_back(std::move(format));
        types.push_back(info.format & SF_FORMAT_TYPEMASK);
    }
    for (int i = 0; i < Count(SFC_GET_SIMPLE_FORMAT_COUNT); ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_SIMPLE_FORMAT, &info, sizeof info) != 0 || !info.extension)
            continue;
        // A simple format's code joins container and encoding; the mask leaves the container,
        // which is matched with the major types above. One whose container was not listed is
        // passed over.
        const auto type = std::find(types.begin(), types.end(), info.format & SF_FORMAT_TYPEMASK);
        if (type != types.end())
            AddOnce(formats[static_cast<size_t>(type - types.begin())].extensions, Lower(info.extension));
    }
    // A format left without extensions, such as one known only as "mp3", is dropped. This has to
    // come after the second loop: earlier it would lose formats that get their extension there,
    // and shift formats against types.
    std::erase_if(formats, [](const AudioFormat& format) { return format.extensions.empty(); });
    return formats;
}

std::vector<AudioFormat> FfmpegFormats()
{
    // A fixed table, not a query of the libraries. Extensions must be written in lower case and
    // without the dot, since HasAudioExtension looks them up in that form.
    constexpr auto Ffmpeg = FormatReader::Ffmpeg;
    return {
        {"MPEG-4 audio (AAC, ALAC)", {"m4a", "m4b"}, Ffmpeg, {"audio/mp4", "audio/x-m4b"}},
        {"AAC (ADTS)", {"aac"}, Ffmpeg, {"audio/aac"}},
        {"WavPack", {"wv"}, Ffmpeg, {"audio/x-wavpack"}},
        {"Monkey's Audio", {"ape"}, Ffmpeg, {"audio/x-ape"}},
        {"True Audio", {"tta"}, Ffmpeg, {"audio/x-tta"}},
        {"Musepack", {"mpc"}, Ffmpeg, {"audio/x-musepack"}},
        {"Matroska audio", {"mka"}, Ffmpeg, {"audio/x-matroska"}},
        {"WebM", {"webm"}, Ffmpeg, {"audio/webm", "video/webm"}},
        {"AC-3 and E-AC-3", {"ac3", "eac3"}, Ffmpeg, {"audio/ac3"}},
        {"DTS", {"dts"}, Ffmpeg, {"audio/vnd.dts"}},
        {"MPEG audio layer II", {"mp2"}, Ffmpeg, {"audio/mp2"}},
        {"DSD (DSF, DSDIFF)", {"dsf", "dff"}, Ffmpeg, {"audio/x-dsf", "audio/x-dff"}},
        // The first audio stream of a film.
        {"Video soundtrack", {"mp4", "m4v", "mov", "mkv", "avi"}, Ffmpeg,
         {"video/mp4", "video/quicktime", "video/x-matroska", "video/x-msvideo"}},
    };
}

std::vector<AudioFormat> SourceFormats()
{
    std::vector<AudioFormat> formats;
    // Nothing is merged here: two readers' formats may share an extension or a MIME type, and the
    // two functions below remove the repeats.
    for (const SourceReader* reader : SourceReaders()) {
        for (AudioFormat& format : reader->Formats())
            formats.push_back(std::move(format));
    }
    return formats;
}

std::vector<std::string> SourceMimeTypes()
{
    std::vector<std::string> types;
    for (const AudioFormat& format : SourceFormats()) {
        for (const std::string& type : format.mimeTypes) {
            // WAV and WAVEX both give "audio/x-wav", for example; the first keeps its place and
            // the second is skipped.
            if (std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
    }
    return types;
}

std::vector<std::string> AudioExtensions()
{
    std::vector<std::string> extensions;
    for (const AudioFormat& format : SourceFormats()) {
        for (const std::string& extension : format.extensions)
            AddOnce(extensions, extension);
    }
    // HasAudioExtension searches this list by halves, which needs it sorted.
    std::sort(extensions.begin(), extensions.end());
    return extensions;
}

bool HasAudioExtension(const std::string& path)
{
    // Looking for the last dot or slash together tells a file's extension from a dot in a folder's
    // name: "disc.1/track" stops at the slash and has none, while "disc.1/track.FLAC" gives
    // "flac". A name ending in a dot gives an empty extension, which the list never holds.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    const std::vector<std::string> extensions = AudioExtensions();
    return std::binary_search(extensions.begin(), extensions.end(), Lower(path.substr(dot + 1)));
}

std::vector<std::string> AudioPatterns()
{
    std::vector<std::string> patterns;
    for (const std::string& extension : AudioExtensions()) {
        patterns.push_back("*." + extension);
        // "flac" gives "*.flac" and "*.FLAC". A mixed "Flac" matches neither in a case-sensitive
        // scan, though HasAudioExtension accepts it.
        std::string upper = extension;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        patterns.push_back("*." + upper);
    }
    return patterns;
}
