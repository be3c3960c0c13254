// One MPEG-1/2/2.5 Layer III frame: its header, side information and where
// its main data lies, as far as moving main data between frames needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace split {

struct FrameHeader {
    int version = 0;      // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int bitrateIndex = 0; // 1..14
    int rateIndex = 0;    // 0..2
    bool padding = false;
    bool crc = false;     // a CRC-16 follows the header
    bool mono = false;

    int SampleRate() const;
    int Kbps() const;
    size_t FrameBytes() const;
    size_t SideInfoBytes() const;
    // Header, CRC and side information: where the main data slot begins.
    size_t SlotOffset() const { return 4 + (crc ? 2 : 0) + SideInfoBytes(); }
    size_t SlotBytes() const { return FrameBytes() - SlotOffset(); }
    // The farthest main_data_begin can reach back.
    size_t MaxBack() const { return version == 1 ? 511 : 255; }
};

// The header at data (4 bytes); empty for anything but a Layer III header with
// a bit rate (free format is not used here) and a valid sample rate.
std::optional<FrameHeader> ParseHeader(const uint8_t* data);
void WriteBitrateIndex(uint8_t* header, int bitrateIndex);

// Side information at sideInfo (SideInfoBytes() of it).
size_t MainDataBegin(const FrameHeader& header, const uint8_t* sideInfo);
void SetMainDataBegin(const FrameHeader& header, uint8_t* sideInfo, size_t begin);
// Bytes of main data: the part2_3_length of every granule and channel, rounded up.
size_t MainDataBytes(const FrameHeader& header, const uint8_t* sideInfo);

// True for LAME's Xing/Info header frame, which carries no audio.
bool IsTagFrame(const FrameHeader& header, const uint8_t* frame, size_t size);

} // namespace split
