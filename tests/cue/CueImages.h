// Images of albums for the cue sheet tests: runs of distinct tones, written
// with libsndfile, so that each track's tone can be found where it belongs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zota::test {

// 44.1 kHz: a cue frame (a 75th of a second) is 588 samples.
inline constexpr uint64_t CueFrame = 588;

struct TonePiece {
    double hz = 0;
    uint64_t frames = 0;
};

// 16-bit stereo at 44.1 kHz in the libsndfile format sfFormat (WAV, FLAC).
bool WriteImage(const std::string& path, int sfFormat, const std::vector<TonePiece>& pieces);

// Writes bytes as they are (a cue sheet in any encoding).
bool WriteBytes(const std::string& path, const std::string& bytes);

} // namespace zota::test
