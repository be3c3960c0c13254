// ReplayGain 2.0 from EBU R128 loudness (libebur128): a meter per stream or
// piece of a stream, gains over tracks and albums, and their tag values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Loudness and true peak of interleaved 16-bit audio, as the encoder gets it.
class LoudnessMeter {
public:
    // A mono stream counts as one channel, not as played on two speakers, as
    // loudgain, rsgain and FFmpeg measure it by default. Throws std::runtime_error when libebur128 cannot measure this format.
    LoudnessMeter(uint32_t channels, uint32_t rate);

    // Audio before the part this meter stands for, from LeadInStart on:
    // warms the filters so that the part's blocks are the whole stream's.
    void LeadIn(const int16_t* pcm, size_t frames);
    void Add(const int16_t* pcm, size_t frames);

    double Peak() const { return peak_; } // true peak, 1.0 is full scale

    LoudnessMeter(LoudnessMeter&&) noexcept;
    ~LoudnessMeter();

private:
    struct State; // libebur128's, whose type cannot be declared ahead
    std::unique_ptr<State> state_;
    uint32_t channels_;
    double peak_ = 0;

    friend std::optional<struct ReplayGainValue> MeasuredGain(std::span<const LoudnessMeter* const>);
};

// The meters of one encoded file: one for a single stream, one per piece of a
// split encode.
struct TrackLoudness {
    std::vector<LoudnessMeter> meters;
};

// Where a meter for the part of a stream from partStart on starts reading:
// on the whole stream's 100 ms block grid, so that the meters of adjacent
// parts together hold every block of the whole stream once. Up to 400 ms
// before partStart; the frames up to partStart go to LeadIn.
uint64_t LeadInStart(uint64_t partStart, uint32_t rate);

struct ReplayGainValue {
    double gainDb = 0; // to reach -18 LUFS
    double peak = 0;   // true peak, linear
};

// Over the meters of one track (each piece of a split encode) or of one album
// (every meter of every track); nothing when they hold no audible block.
std::optional<ReplayGainValue> MeasuredGain(std::span<const LoudnessMeter* const> meters);

// The tag entries a measurement gives: REPLAYGAIN_TRACK_GAIN "-6.52 dB" and
// REPLAYGAIN_TRACK_PEAK "0.988553", or the ALBUM ones.
enum class GainScope { Track, Album };
std::vector<std::pair<std::string, std::string>> GainEntries(GainScope scope, const ReplayGainValue& value);

// entries with those of scope replaced by the measured ones; others stay.
void ReplaceGainEntries(std::vector<std::pair<std::string, std::string>>& entries, GainScope scope,
                        const ReplayGainValue& value);

// Puts the track's value into the LAME header frame of the MP3 at mp3Path
// (after an ID3v2 tag if it has one), where lame puts the gain it finds.
// Returns the reason of a failure, empty on success.
std::string WriteHeaderGain(const std::string& mp3Path, const ReplayGainValue& value);
