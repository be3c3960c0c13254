/*
 * Fills an encoder configuration from defaults, stored settings or a confirmed dialog. Stored and
 * chosen values arrive as table positions; the look-ups turn them into values, and AssignIf leaves
 * a field as it was when a position is refused. The bitrate field has two uses: constant bitrate,
 * or the minimum once VBR is on. Each filler therefore writes the plain bitrate first and lets the
 * VBR minimum replace it.
 */
#include "EncoderConfig.h"

#include <cstring>

TEncoderConfig DefaultEncoderConfig()
{
    TEncoderConfig config;
    std::memset(&config, 0, sizeof config);
    config.dwSampleRate = 44100;
    config.dwBitrate = 128;
    config.nPreset = LQP_NORMAL_QUALITY;
    return config;
}

std::optional<uint32_t> BitrateAt(int position)
{
    // The check on the signed value comes first, as a negative position would turn into a huge
    // index in the cast below.
    if (position < 0 || position >= static_cast<int>(BitrateTable.size()))
        return std::nullopt;
    return BitrateTable[static_cast<size_t>(position)];
}

std::optional<int32_t> ModeAt(int position)
{
    if (position < 0 || position >= static_cast<int>(ModeTable.size()))
        return std::nullopt;
    return ModeTable[static_cast<size_t>(position)];
}

namespace {

std::optional<int32_t> PresetAt(int position)
{
    if (position < 0 || position >= QualityCount)
        return std::nullopt;
    // Positions 0 to 3 give presets 1 to 4.
    return position + 1;
}

void SetVBRFlags(TEncoderConfig& config, bool vbr)
{
    config.bEnableVBR = vbr ? ConfigTrue : ConfigFalse;
    config.bWriteVBRHeader = vbr ? ConfigTrue : ConfigFalse;
}

template <typename T, typename U> void AssignIf(T& field, const std::optional<U>& value)
{
    if (value)
        field = static_cast<T>(*value);
}

} // namespace

void ApplyStoredSettings(TEncoderConfig& config, const StoredEncoderSettings& stored)
{
    if (stored.bitrate)
        AssignIf(config.dwBitrate, BitrateAt(*stored.bitrate));
    if (stored.mode)
        AssignIf(config.nMode, ModeAt(*stored.mode));
    if (stored.quality)
        AssignIf(config.nPreset, PresetAt(*stored.quality));
    if (stored.enableVBR)
        SetVBRFlags(config, *stored.enableVBR);
    // Tests the resulting flag, not the stored one: without a stored switch, what the
    // configuration already held decides.
    if (config.bEnableVBR == ConfigFalse)
        return;
    if (stored.vbrQuality && *stored.vbrQuality >= 0 && *stored.vbrQuality <= VBRQualityMax)
        config.nVBRQuality = *stored.vbrQuality;
    // With VBR on, stored bitrate position 11 (128) and minimum position 4 (40) end as 40; a
    // refused minimum leaves 128.
    if (stored.minBitrate)
        AssignIf(config.dwBitrate, BitrateAt(*stored.minBitrate));
    if (stored.maxBitrate)
        AssignIf(config.dwMaxBitrate, BitrateAt(*stored.maxBitrate));
}

void ApplyDialogToDefault(TEncoderConfig& config, const DialogEncoderChoice& choice,
                          bool vbrPageActive)
{
    SetVBRFlags(config, choice.vbr);
    AssignIf(config.dwBitrate, BitrateAt(choice.bitrate));
    AssignIf(config.nMode, ModeAt(choice.mode));
    AssignIf(config.nPreset, PresetAt(choice.quality));
    if (!vbrPageActive)
        return;
    config.nVBRQuality = choice.vbrQuality;
    AssignIf(config.dwBitrate, BitrateAt(choice.minBitrate));
    AssignIf(config.dwMaxBitrate, BitrateAt(choice.maxBitrate));
}

void ApplyDialogToItem(TEncoderConfig& config, const DialogEncoderChoice& choice)
{
    AssignIf(config.nMode, ModeAt(choice.mode));
    AssignIf(config.dwBitrate, BitrateAt(choice.bitrate));
    AssignIf(config.nPreset, PresetAt(choice.quality));
    // Cleared before the early return, so an item that had VBR loses it when the dialog chose
    // constant bitrate.
    SetVBRFlags(config, false);
    if (!choice.vbr)
        return;
    AssignIf(config.dwBitrate, BitrateAt(choice.minBitrate));
    AssignIf(config.dwMaxBitrate, BitrateAt(choice.maxBitrate));
    SetVBRFlags(config, true);
    config.nVBRQuality = choice.vbrQuality;
}
