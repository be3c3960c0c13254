// How a mirror records what its MP3s were made with and how their names were
// made: the same words from the window and from zota-cli, so that a copy
// mirrored by one is in step for the other.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/output/TagNames.h"
#include "encoder/tags/SourceTags.h"

#include <string>

// "CBR 128 kbit/s, joint stereo", as --dry-run shows a file's settings.
std::string SettingsText(const TEncoderConfig& config);

struct MirrorEncoderChoices {
    bool bitrateSet = false;     // else fitted to each source
    bool modeSet = false;        // else mono stays mono
    bool windowSettings = false; // zota-cli started from the window's stored settings
    bool trackGain = false;
    Mp3TagOptions tags;
};

// defaults: the settings before they are fitted to a source.
std::string MirrorSettingsKey(const TEncoderConfig& defaults, const MirrorEncoderChoices& choices);

// name: the template's text as given, or null for the source's folders
// (none with flat).
std::string MirrorNamingKey(const std::string* name, NameCharacters characters, bool flat);
