// Per-job encoder settings and the ways the program fills them.
#pragma once

#include "support/EncoderChoices.h"
#include "platform/lame_enc/lame_enc.h"

#include <array>
#include <cstdint>
#include <optional>

using TEncoderConfig = BE_LHV1;
static_assert(sizeof(TEncoderConfig) == 328);

// Settings are stored and chosen as positions in these tables, never as values.
inline constexpr std::array<uint32_t, 17> BitrateTable = {
    8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
inline constexpr std::array<int32_t, 3> ModeTable = {BE_MP3_MODE_STEREO, BE_MP3_MODE_JSTEREO,
                                                     BE_MP3_MODE_MONO};
inline constexpr int QualityCount = 4; // Normal, High, Low, Voice
inline constexpr int VBRQualityMax = 9;

inline constexpr int32_t ConfigTrue = -1;
inline constexpr int32_t ConfigFalse = 0;

// All zero except 44100 Hz, 128 kbit/s and the Normal preset.
TEncoderConfig DefaultEncoderConfig();

// Start-up: stored values over the built-in block. Positions outside their
// tables are ignored. "Quality" maps to position + 1, as the dialog does.
void ApplyStoredSettings(TEncoderConfig& config, const StoredEncoderSettings& stored);

// Dialog confirmed for the default block; the VBR fields only when the VBR page
// is the active one.
void ApplyDialogToDefault(TEncoderConfig& config, const DialogEncoderChoice& choice,
                          bool vbrPageActive);

// Dialog confirmed for one selected job item.
void ApplyDialogToItem(TEncoderConfig& config, const DialogEncoderChoice& choice);

// Table look-ups that refuse positions outside the tables.
std::optional<uint32_t> BitrateAt(int position);
std::optional<int32_t> ModeAt(int position);
