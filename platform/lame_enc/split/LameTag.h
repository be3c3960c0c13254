// LAME's Xing/Info frame rewritten for a stream joined from several encoders.
#pragma once

#include <cstdint>
#include <optional>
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

// What a header frame tells of the stream behind it, for a check of a
// finished MP3.
struct TagFigures {
    uint64_t frames = 0;        // audio frames, as the Xing fields count them; 0 when absent
    bool extension = false;     // LAME's extension is there: the fields below hold
    bool tagCrcMatches = false; // the extension's own CRC holds for the frame's bytes
    uint32_t delay = 0;         // encoder delay, in samples
    uint32_t padding = 0;       // samples added at the end
    uint32_t musicLength = 0;   // bytes from the header frame's first to the last frame's end
    uint16_t musicCrc = 0;      // CRC-16 of the audio frames' bytes
};

// The figures of the header frame tag; none when tag is not one.
std::optional<TagFigures> ReadTagFigures(const std::vector<uint8_t>& tag);

// Continues crc over data as LAME's music CRC counts it.
uint16_t MusicCrc(uint16_t crc, const uint8_t* data, size_t size);

} // namespace split
