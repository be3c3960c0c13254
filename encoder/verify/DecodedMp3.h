// An MP3 decoded back by libmpg123, a decoder apart from the encoder and from
// every source reader.
#pragma once

#include <cstdint>
#include <string>

struct DecodedMp3 {
    // Why the stream did not decode to its end without an error or a lost
    // frame sync, in the decoder's words; empty when it did.
    std::string error;
    double errorSeconds = 0; // how far it got before the error
    // Samples per channel, after the encoder delay and padding that the LAME
    // header frame names (all of them where there is none).
    uint64_t frames = 0;
    long rate = 0;
    int channels = 0;
};

DecodedMp3 DecodeMp3(const std::string& path);
