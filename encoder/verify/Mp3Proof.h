// A finished MP3 held against what it was made from, by a second decoder
// (libmpg123, in the media module): whole, as long as its source, in the
// format asked for and tagged as intended. It proves the file intact, not
// that it sounds as its source does.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/tags/SourceTags.h"

#include <cstdint>
#include <string>

enum class Mp3Fault {
    None,
    Unchecked, // its tags could not be read back (the media module is missing)
    Damaged,   // a decode error or lost sync, or bytes that fail the header frame's checksums
    Format,    // channels or sample rate other than those asked for
    Length,    // not as long as its source
    Tags,      // its tags differ from those it should hold
};

struct Mp3Expectation {
    uint64_t sourceFrames = 0; // samples per channel of the source
    uint32_t sourceRate = 0;
    uint32_t channels = 0;     // of the MP3, as its settings ask
    uint32_t rate = 0;         // of the MP3, as LAME makes it for its settings
    // What the MP3 was tagged from with tagOptions; no tag when tagOptions is
    // off or tags are empty.
    SourceTags tags;
    Mp3TagOptions tagOptions;
    // The MP3's own ReplayGain frames count as expected: measured by its
    // encode, they cannot be had from the source again.
    bool gainFromFile = false;
};

struct Mp3Proof {
    Mp3Fault fault = Mp3Fault::None;
    // The first fault found, not naming the file: "1.3 s shorter than its
    // source", "decode error at 2:14 (...)". Empty for None.
    std::string reason;
};

Mp3Proof ProveMp3(const std::string& path, const Mp3Expectation& expected);

// What an MP3 encoded with config from sourceFrames at sourceRate should
// decode to: its channels by the mode, its rate as LAME sets it for config
// (which may resample at low bit rates). Tags are left to the caller.
Mp3Expectation ExpectationFor(const TEncoderConfig& config, uint64_t sourceFrames, uint32_t sourceRate);
