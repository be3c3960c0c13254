// Walks the MPEG audio frames of an MP3 file and reads its Xing/Info header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zota::test {

struct Mp3Scan {
    bool ok = false;               // the file opened and held at least one frame
    int frames = 0;                // every frame, the Xing/Info frame included
    int sampleRate = 0;            // of the first frame
    int channels = 0;              // 1 for mono, else 2
    int channelMode = -1;          // of the first frame: 0 stereo, 1 joint, 2 dual, 3 mono
    int samplesPerFrame = 0;       // 1152 (MPEG-1) or 576 (MPEG-2/2.5)
    int64_t audioBytes = 0;        // bytes covered by frames
    int64_t leadingGarbage = 0;    // bytes before the first frame (ID3v2 skipped)
    bool hasTag = false;           // the first frame is a Xing or Info frame
    bool tagIsInfo = false;        // "Info" (CBR) rather than "Xing"
    std::optional<uint32_t> tagFrames; // frame count stored in the tag
    std::optional<uint32_t> tagBytes;  // byte count stored in the tag
    bool firstFrameAllZero = false;    // first frame's body is only zeros
    int minBitrateKbps = 0;
    int maxBitrateKbps = 0;

    // Over every frame: what a player shows as the file's bit rate.
    double AverageKbps() const
    {
        return frames && sampleRate ? audioBytes * 8.0 * sampleRate /
                                          (double(frames) * samplesPerFrame) / 1000
                                    : 0;
    }
};

Mp3Scan ScanMp3(const std::string& path);

// The audio frames of an MP3 from its second frame on (the first is the
// header frame), the copyright bit of every frame header cleared: zota-cli
// sets it, lame does not. Empty when a frame header does not parse.
std::vector<uint8_t> AudioFramesOf(const std::string& path);

// The bytes between an MP3's ID3v2 tag and its ID3v1 tag, as they are: its
// frames, which a tag rewrite leaves alone.
std::string FramesBetweenTags(const std::string& path);

} // namespace zota::test
