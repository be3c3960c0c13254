/*
 * Derives a source's facts from the layout announced when it is opened.
 */
#include "SourceReader.h"

SourceFacts FactsOf(const SourceLayout& layout)
{
    // Two bytes a sample: 1000 stereo frames give 4000 bytes.
    return {layout.sampleRate, layout.channels, layout.frames * layout.channels * 2u};
}

SourceDescription SourceReader::Describe(const std::string& path, SourceDetail) const
{
    const OpenedSource opened = Open(path, SourceUse::Probe, {});
    if (!opened.source)
        return {std::nullopt, opened.reason};
    return {FactsOf(opened.source->Layout()), {}};
}
