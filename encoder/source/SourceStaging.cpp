#include "SourceStaging.h"

#include "support/Exception.h"
#include "PcmFileSource.h"
#include "TemporaryPcm.h"
#include "platform/io/WholeIo.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t ChunkFrames = 8192;
constexpr uint32_t ReportEveryChunks = 16;

std::string Seconds(uint64_t frames, uint32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", rate ? double(frames) / rate : 0.0);
    return text;
}

} // namespace

std::unique_ptr<AudioSource> StageSource(AudioSource& source, const TEncodeProgressEvent& progress)
{
    const SourceLayout layout = source.Layout();
    UniqueFd temporary = CreateTemporaryPcm();
    if (!temporary.valid())
        throw EEncodeFailed("cannot create a temporary file in " + TemporaryFolder() + ": " +
                            std::strerror(errno));
    const uint32_t channels = layout.channels;
    const uint64_t frameBytes = uint64_t(channels) * 2;
    const uint64_t announced = layout.frames * frameBytes;
    std::vector<int16_t> pcm(size_t(ChunkFrames) * channels);
    uint64_t frames = 0;
    uint32_t chunks = 0;
    for (;;) {
        const int64_t got = source.Read(pcm.data(), ChunkFrames);
        if (got == AudioSource::BadAudio)
            throw EEncodeFailed("the audio cannot be decoded after " +
                                Seconds(frames, layout.sampleRate) + ": " + source.Error());
        if (got < 0)
            throw Exception(EncodeLoopText::ReadFailed);
        if (got == 0)
            break;
        const size_t samples = size_t(got) * channels;
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = 0; i < samples; ++i)
                pcm[i] = int16_t(uint16_t(pcm[i]) >> 8 | uint16_t(pcm[i]) << 8);
        }
        if (WriteAll(temporary.get(), pcm.data(), samples * 2) != samples * 2)
            throw EEncodeFailed(TemporaryWriteFailure(errno));
        frames += uint64_t(got);
        if (progress && ++chunks % ReportEveryChunks == 0) {
            bool stop = false;
            const uint64_t bytes = frames * frameBytes;
            progress(bytes / 2, std::max(bytes, announced), -1, -1, stop);
            if (stop)
                return nullptr;
        }
    }
    if (frames == 0)
        throw EEncodeFailed("the file holds no audio");
    // The copy is worth what the reading of its source proved.
    const Completeness verdict = JudgeSourceEnd(source.End(frames), layout.sampleRate);
    if (!verdict.Complete())
        throw EEncodeFailed(verdict.failure);
    if (!WritePcmHeader(temporary.get(), uint16_t(channels), layout.sampleRate, 16,
                        frames * frameBytes))
        throw EEncodeFailed(TemporaryWriteFailure(errno));
    auto staged = PcmFileSource::Own(std::move(temporary), verdict.unproven);
    // A write the file system accepted but could not keep shows as a shorter file.
    if (staged->Layout().frames != frames)
        throw EEncodeFailed(TemporaryWriteFailure(EIO));
    return staged;
}
