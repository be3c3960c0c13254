#include "SourceFacts.h"

#include "encoder/run/EncodeFile.h"
#include "OpenSource.h"
#include "WaveFormat.h"
#include "encoder/wma/wmaexmain.h"


SourceDescription DescribeSource(const std::string& path, bool wmaSupported, SourceDetail detail)
{
    if (IsWmaPath(path)) {
        if (!wmaSupported)
            return {std::nullopt, "WMA support is not available"};
        TSourceInfo info{};
        GetWmaSourceInfo(path, info);
        SourceFacts facts{info.nSamplesPerSec, info.nChannels, 0};
        if (detail == SourceDetail::WithSize)
            facts.pcmBytes = EstimateWmaPcmSize(path);
        return {facts, {}};
    }
    const OpenedSource opened = OpenAudioSource(path, SourceUse::Probe);
    if (!opened.source)
        return {std::nullopt, opened.reason};
    const SourceLayout& layout = opened.source->Layout();
    return {SourceFacts{layout.sampleRate, layout.channels, layout.frames * layout.channels * 2u},
            {}};
}
