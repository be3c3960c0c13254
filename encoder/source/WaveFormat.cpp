/*
 * Fills in a source's format by opening it through the reader its content selects, with zeros for
 * a file that gives none.
 */
#include "WaveFormat.h"

#include "OpenSource.h"

namespace {

std::string Extension(const std::string& path)
{
    const size_t nameStart = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot in a folder's name starts no extension: in "/a.b/song" the last dot comes before the
    // last slash, so the result is empty.
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart))
        return {};
    return path.substr(dot);
}

void SetFound(TSourceInfo& info, uint16_t channels, uint32_t rate, uint16_t bits)
{
    info.nChannels = channels;
    info.nSamplesPerSec = rate;
    info.wBitsPerSample = bits;
}

} // namespace

void ProbeSourceFile(const std::string& path, TSourceInfo& info)
{
    if (Extension(path) == ".wma") {
        SetFound(info, 0, 0, 0);
        return;
    }
    const OpenedSource opened = OpenByContent(path, SourceUse::Probe);
    if (!opened.source) {
        SetFound(info, 0, 0, 0);
        return;
    }
    const SourceLayout& layout = opened.source->Layout();
    SetFound(info, uint16_t(layout.channels), layout.sampleRate, 16);
}
