// LAME set up from the BladeEnc configuration block, shared by the stream
// interface and the split encoder so that both encode exactly alike.
#pragma once

#include "lame_enc.h"

#include <lame/lame.h>

#include <cstdint>
#include <memory>

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

// Samples per channel of one chunk, and LAME's documented worst case of
// output for one call: 1.25 x samples per channel + 7200.
inline constexpr uint32_t FrameSamples = 1152;
inline constexpr uint32_t OutputBufferSize = FrameSamples * 5 / 4 + 7200;

// The encoder's channels for a block: one for mono, two for every other mode.
inline uint32_t EncoderChannels(const BE_LHV1& c)
{
    return c.nMode == BE_MP3_MODE_MONO ? 1 : 2;
}

// One call of LAME on frames of interleaved 16-bit PCM; its byte count, or
// LAME's negative code.
int EncodeFrames(lame_global_flags* lame, uint32_t channels, const int16_t* pcm, int frames,
                 uint8_t* output, int outputSize);

// Applies every setting of c for channels (1 or 2) and initialises the
// parameters; BE_ERR_INVALID_FORMAT_PARAMETERS for what LAME refuses.
BE_ERR ConfigureLame(lame_global_flags* lame, const BE_LHV1& c, uint32_t channels);
