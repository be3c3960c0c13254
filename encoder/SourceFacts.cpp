/*
 * Finds the sample rate, channel count and PCM size of a source, through the WMA functions for a
 * WMA path and through libsndfile for the others.
 */
#include "SourceFacts.h"

#include "EncodeFile.h"
#include "SndFile.h"
#include "WaveFormat.h"
#include "wmaexmain.h"

#include <algorithm>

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
    const SndFile file(path);
    if (!file.IsOpen())
        return {std::nullopt, file.Error()};
    const SF_INFO& info = file.Info();
    const auto channels = static_cast<uint32_t>(std::max(info.channels, 0));
    // Two bytes a sample: 1000 stereo frames give 1000 * 2 * 2 = 4000 bytes. Negative values count
    // as 0.
    return {SourceFacts{static_cast<uint32_t>(std::max(info.samplerate, 0)), channels,
                        static_cast<uint64_t>(std::max<sf_count_t>(info.frames, 0)) * channels * 2u},
            {}};
}
