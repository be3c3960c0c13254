#include "LameSetup.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>

namespace {

// Every layer III bit rate of MPEG-1, -2 and -2.5; anything else is refused
// rather than rounded by the engine to some rate nobody asked for.
constexpr std::array<uint32_t, 18> LayerThreeBitrates = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// LAME reads quality 0 as best and 9 as fastest; Normal keeps its default (3).
// High uses 2, LAME's own "-h", the setting its documentation recommends for
// higher quality: 0 and 1 cost several times the time for no reliable gain and
// are where 3.100 users report trouble, so they are not worth the risk.
constexpr int QualityHigh = 2;
constexpr int QualityLow = 7;
// Speech needs nothing above 10 kHz; the saved bits go to the voice band.
constexpr int VoiceLowpassHz = 10000;

void Quiet(const char*, va_list) {}

bool IsLayerThreeBitrate(uint32_t kbps)
{
    return std::find(LayerThreeBitrates.begin(), LayerThreeBitrates.end(), kbps) !=
           LayerThreeBitrates.end();
}

// Everything but the preset; also used on a probe stream for Voice.
BE_ERR ApplySettings(lame_global_flags* lame, const BE_LHV1& c, uint32_t channels)
{
    MPEG_mode mode = STEREO;
    switch (c.nMode) {
    case BE_MP3_MODE_STEREO: mode = STEREO; break;
    case BE_MP3_MODE_JSTEREO: mode = JOINT_STEREO; break;
    case BE_MP3_MODE_DUALCHANNEL: mode = DUAL_CHANNEL; break;
    case BE_MP3_MODE_MONO: mode = MONO; break;
    default: return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    // A VBR minimum of 0 leaves the lowest rate to LAME, as its own front end does.
    const bool noVbrMinimum = c.bEnableVBR && c.dwBitrate == 0;
    if (c.dwSampleRate == 0 || c.dwSampleRate > 1'000'000 ||
        (!IsLayerThreeBitrate(c.dwBitrate) && !noVbrMinimum))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (c.bEnableVBR && c.dwMaxBitrate != 0 && !IsLayerThreeBitrate(c.dwMaxBitrate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    lame_set_errorf(lame, Quiet);
    lame_set_msgf(lame, Quiet);
    lame_set_debugf(lame, Quiet);
    lame_set_num_channels(lame, int(channels));
    lame_set_in_samplerate(lame, int(c.dwSampleRate));
    if (c.dwReSampleRate != 0)
        lame_set_out_samplerate(lame, int(c.dwReSampleRate));
    lame_set_mode(lame, mode);
    lame_set_emphasis(lame, int(c.dwEmphasis));
    lame_set_extension(lame, c.bPrivate ? 1 : 0);
    lame_set_error_protection(lame, c.bCRC ? 1 : 0);
    lame_set_copyright(lame, c.bCopyright ? 1 : 0);
    lame_set_original(lame, c.bOriginal ? 1 : 0);
    lame_set_disable_reservoir(lame, c.bNoRes ? 1 : 0);
    // Off leaves LAME's own default, the largest frames the format allows, as
    // the lame command does; setting 0 would cap VBR frames lower than lame's.
    if (c.bStrictIso)
        lame_set_strict_ISO(lame, 1);
    lame_set_bWriteVbrTag(lame, c.bWriteVBRHeader ? 1 : 0);

    if (c.bEnableVBR) {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_q(lame, std::clamp(c.nVBRQuality, 0, 9));
        if (c.dwBitrate != 0)
            lame_set_VBR_min_bitrate_kbps(lame, int(c.dwBitrate));
        if (c.dwMaxBitrate != 0)
            lame_set_VBR_max_bitrate_kbps(lame, int(c.dwMaxBitrate));
    } else {
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, int(c.dwBitrate));
    }
    return BE_ERR_SUCCESSFUL;
}

// The output rate LAME picks for these settings without any preset.
int PlainOutputRate(const BE_LHV1& c, uint32_t channels)
{
    const LameHandle probe(lame_init());
    if (!probe || ApplySettings(probe.get(), c, channels) != BE_ERR_SUCCESSFUL ||
        lame_init_params(probe.get()) < 0)
        return 0;
    return lame_get_out_samplerate(probe.get());
}

} // namespace

BE_ERR ConfigureLame(lame_global_flags* lame, const BE_LHV1& c, uint32_t channels)
{
    if (const BE_ERR rc = ApplySettings(lame, c, channels))
        return rc;

    // Presets tune speed and bandwidth only; bit rate, mode and VBR stay the user's.
    switch (c.nPreset) {
    case LQP_HIGH_QUALITY: lame_set_quality(lame, QualityHigh); break;
    case LQP_LOW_QUALITY: lame_set_quality(lame, QualityLow); break;
    case LQP_VOICE:
        // LAME derives the output rate from the lowpass when left to choose, and
        // a lower rate would cap the user's bit rate at 160 kbit/s: keep the
        // rate these settings get without the preset.
        if (c.dwReSampleRate == 0)
            if (const int rate = PlainOutputRate(c, channels))
                lame_set_out_samplerate(lame, rate);
        lame_set_lowpassfreq(lame, VoiceLowpassHz);
        break;
    default: break; // Normal and unknown values: LAME's defaults
    }

    // A valid rate the chosen output rate cannot carry (128 kbit/s at 8 kHz) is
    // lowered by the engine, as every LAME front end does: low-rate sources
    // still encode with the program's default settings.
    return lame_init_params(lame) < 0 ? BE_ERR_INVALID_FORMAT_PARAMETERS : BE_ERR_SUCCESSFUL;
}

int EncodeFrames(lame_global_flags* lame, uint32_t channels, const int16_t* pcm, int frames,
                 uint8_t* output, int outputSize)
{
    // LAME does not write the samples; its interleaved entry just lacks the const.
    return channels == 2
               ? lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm), frames, output, outputSize)
               : lame_encode_buffer(lame, pcm, pcm, frames, output, outputSize);
}
