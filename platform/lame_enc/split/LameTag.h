// LAME's Xing/Info frame rewritten for a stream joined from several encoders.
#pragma once

#include <cstdint>
#include <vector>

namespace split {

struct JoinedFigures {
    uint64_t frames = 0; // audio frames of the joined stream
    uint64_t bytes = 0;  // their bytes
    uint16_t musicCrc = 0;
    const std::vector<uint16_t>* kbps = nullptr; // every audio frame's bit rate
};

// tag: the header frame of the encoder that wrote the stream's end, which
// counted ownFrames audio frames of ownBytes. Frame and byte counts, the TOC,
// the music length and CRC and the tag's own CRC are set for joined; delay and
// padding stay, as the last encoder's frame grid is the joined stream's. False
// when tag is not a header frame this understands (it is then left alone).
bool RewriteTag(std::vector<uint8_t>& tag, uint64_t ownFrames, uint64_t ownBytes,
                const JoinedFigures& joined);

// Writes a measured track gain and true peak (1.0 full scale) into the
// LAME extension of the header frame tag, where players read lame's own, and
// seals the tag's CRC. False when tag has no LAME extension.
bool SetReplayGain(std::vector<uint8_t>& tag, double gainDb, double peak);

} // namespace split
