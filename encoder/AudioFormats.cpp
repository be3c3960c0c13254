/*
 * Asks libsndfile at run time which formats it knows and turns the answer into extension lists.
 * SndFileFormats takes the major formats first and merges the simple formats into them;
 * AudioExtensions flattens the result and AudioPatterns makes file patterns from that. Nothing is
 * cached, so each call queries the library again.
 */
#include "AudioFormats.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drops empty, "mp3" and repeated extensions; the others keep their order of arrival.
void AddOnce(std::vector<std::string>& list, const std::string& extension)
{
    if (!extension.empty() && extension != "mp3" &&
        std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(extension);
}

int Count(int command)
{
    // Starts at 0 and is never returned negative, so a query that fills in nothing makes the
    // callers' loops run zero times.
    int count = 0;
    sf_command(nullptr, command, &count, sizeof count);
    return std::max(count, 0);
}

} // namespace

std::vector<AudioFormat> SndFileFormats()
{
    std::vector<AudioFormat> formats;
    std::vector<int> types;
    for (int i = 0; i < Count(SFC_GET_FORMAT_MAJOR_COUNT); ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.name)
            continue;
        AudioFormat format{info.name, {}};
        AddOnce(format.extensions, Lower(info.extension ? info.extension : ""));
        formats.push_back(std::move(format));
        // Grows in step with formats, so an index found in types also fits formats.
        types.push_back(info.format & SF_FORMAT_TYPEMASK);
    }
    for (int i = 0; i < Count(SFC_GET_SIMPLE_FORMAT_COUNT); ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_SIMPLE_FORMAT, &info, sizeof info) != 0 || !info.extension)
            continue;
        const auto type = std::find(types.begin(), types.end(), info.format & SF_FORMAT_TYPEMASK);
        if (type != types.end())
            AddOnce(formats[static_cast<size_t>(type - types.begin())].extensions, Lower(info.extension));
    }
    // Waits until both passes are over: a major format without an extension may gain one from a
    // simple format, and erasing earlier would shift formats against types.
    std::erase_if(formats, [](const AudioFormat& format) { return format.extensions.empty(); });
    return formats;
}

std::vector<std::string> AudioExtensions()
{
    std::vector<std::string> extensions{"wma"};
    for (const AudioFormat& format : SndFileFormats()) {
        for (const std::string& extension : format.extensions)
            AddOnce(extensions, extension);
    }
    std::sort(extensions.begin(), extensions.end());
    return extensions;
}

std::vector<std::string> AudioPatterns()
{
    std::vector<std::string> patterns;
    for (const std::string& extension : AudioExtensions()) {
        patterns.push_back("*." + extension);
        std::string upper = extension;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        patterns.push_back("*." + upper);
    }
    return patterns;
}
