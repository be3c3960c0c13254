/*
 * Words the encoder settings and the naming as plain text that can be stored in a row and later
 * compared for equality. The wording is therefore part of the stored data: changing a single word
 * makes existing rows look as if made with other choices.
 */
#include "MirrorKey.h"

std::string SettingsText(const TEncoderConfig& config)
{
    static const char* const modes[] = {"stereo", "joint stereo", "dual channel", "mono"};
    static const char* const presets[] = {"", "", "high quality", "low quality", "voice"};
    std::string text;
    // A bound of 0 is left out: quality 4 with 128 and 320 reads "VBR quality 4, 128-320 kbit/s",
    // with 128 alone "VBR quality 4, at least 128 kbit/s".
    if (config.bEnableVBR) {
        text = "VBR quality " + std::to_string(config.nVBRQuality);
        if (config.dwBitrate && config.dwMaxBitrate)
            text += ", " + std::to_string(config.dwBitrate) + "-" +
                    std::to_string(config.dwMaxBitrate) + " kbit/s";
        else if (config.dwBitrate)
            text += ", at least " + std::to_string(config.dwBitrate) + " kbit/s";
        else if (config.dwMaxBitrate)
            text += ", at most " + std::to_string(config.dwMaxBitrate) + " kbit/s";
    } else {
        text = "CBR " + std::to_string(config.dwBitrate) + " kbit/s";
    }
    // A mode outside the table is left out of the text, not read past its end.
    if (config.nMode >= 0 && config.nMode < 4)
        text += std::string(", ") + modes[config.nMode];
    // Presets 0 and 1 have empty names and add nothing.
    if (config.nPreset >= 0 && config.nPreset < 5 && *presets[config.nPreset])
        text += std::string(", ") + presets[config.nPreset];
    return text;
}

std::string MirrorSettingsKey(const TEncoderConfig& defaults, const MirrorEncoderChoices& choices)
{
    // Worded as zota-cli first recorded it, whichever front end mirrors.
    std::string key = "zota-cli " + SettingsText(defaults);
    // A full key reads "zota-cli CBR 128 kbit/s, joint stereo; bit rate as set; mode by source;
    // ID3v2.3 and ID3v1".
    key += std::string("; bit rate ") + (choices.bitrateSet ? "as set" : "by source");
    key += std::string("; mode ") + (choices.modeSet ? "as set" : "by source");
    if (choices.windowSettings)
        key += "; window settings";
    if (choices.trackGain)
        key += "; track gain";
    key += choices.tags.enabled ? (choices.tags.id3v24 ? "; ID3v2.4" : "; ID3v2.3") : "; no tags";
    if (choices.tags.enabled && choices.tags.id3v1)
        key += " and ID3v1";
    return key;
}

// A template takes precedence over flat, which then leaves no trace in the key.
std::string MirrorNamingKey(const std::string* name, NameCharacters characters, bool flat)
{
    if (name)
        return "name " + *name + (characters == NameCharacters::FatNtfs ? " (safe)" : "");
    return flat ? "flat" : "tree";
}
