// The encoder settings as the store and the settings dialog hold them: table
// positions, never values; the encoder's configuration converts them.
#pragma once

#include <optional>

// The stored encoder values, each present only when the store holds it.
struct StoredEncoderSettings {
    std::optional<int> bitrate = std::nullopt;    // "Bitrate"
    std::optional<int> mode = std::nullopt;       // "SMode"
    std::optional<int> quality = std::nullopt;    // "Quality"
    std::optional<bool> enableVBR = std::nullopt; // "EnableVBR"
    std::optional<int> vbrQuality = std::nullopt; // "VBRQuality"
    std::optional<int> minBitrate = std::nullopt; // "MinBitrate"
    std::optional<int> maxBitrate = std::nullopt; // "MaxBitrate"
};

// What the settings dialog hands over when it is confirmed.
struct DialogEncoderChoice {
    bool vbr = false;     // encode type: CBR or VBR
    int bitrate = 11;     // BitrateValue position
    int mode = 0;         // StereoMode position
    int quality = 0;      // Quality position
    int vbrQuality = 0;   // VBRQuality track bar, 0..9
    int minBitrate = 11;  // MinBitrateValue position
    int maxBitrate = 11;  // MaxBitrateValue position
};
