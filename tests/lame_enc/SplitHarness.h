// Encodes generated audio as one stream and split, and measures how the two
// decodes compare with the source: the fidelity check of the split encoder.
#pragma once

#include "SplitEncoder.h"
#include "lame_enc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zota::test {

struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<int16_t> samples; // interleaved
    int64_t Frames() const { return int64_t(samples.size()) / channels; }
};

// Music-like: a few drifting tones with harmonics, a noise bed and drum-like
// transients; deterministic for a seed.
Pcm MusicLike(int rate, int channels, double seconds, uint32_t seed);
// Silence before frame, loud music from it on.
void SilenceUntil(Pcm& pcm, int64_t frame);
// A full-scale one-sample click at frame.
void ClickAt(Pcm& pcm, int64_t frame);

BE_LHV1 Settings(int rate, int mode, int kbps, bool vbr = false, int vbrQuality = 2);

// The single stream, as the program writes it: frames, then the header frame.
bool EncodeSingle(const BE_LHV1& config, const Pcm& pcm, const std::string& path);

struct SplitRun {
    split::SplitResult result;
    bool written = false;
    std::vector<split::PieceInput> pieces; // as each piece's reader was asked for, sorted
};
// startThreads and moreThreads: as SplitRequest's, threads granted later.
SplitRun EncodeSplitFile(const BE_LHV1& config, const Pcm& pcm, const std::string& path,
                         unsigned threads = 2, double minPieceSeconds = 5,
                         double maxPieceSeconds = 12, unsigned startThreads = 0,
                         std::function<unsigned(unsigned)> moreThreads = {});

struct Fidelity {
    bool ok = false;
    std::string error;
    int64_t singleFrames = 0;
    int64_t splitFrames = 0;
    double overallDb = 0;   // split SNR minus single SNR over the whole file
    double worstWindowDb = 0; // the lowest per-window difference (50 ms windows)
    double joinPeak = 0;    // largest split-single difference within 10 ms of a join
    double elsewherePeak = 0; // largest elsewhere
};

// Compares the two decodes with the source (same rate) sample by sample.
Fidelity Compare(const Pcm& source, const std::string& single, const std::string& splitPath,
                 const std::vector<int64_t>& joinSamples);

} // namespace zota::test
