/*
 * Wraps libebur128 states as meters and turns their blocks into ReplayGain values, for tags or for
 * an MP3's header frame. A meter takes its LeadIn frames first and then its own part through Add;
 * both feed the same state, but only Add raises the peak. MeasuredGain reads any number of meters
 * together, so a split file or a whole album is gated as one programme. GainEntries and
 * WriteHeaderGain then store the resulting value.
 */
#include "ReplayGain.h"

#include "platform/lame_enc/split/LameTag.h"
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <ebur128.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace {

constexpr double ReferenceLufs = -18.0;
// The frames of libebur128's 100 ms step, rounded as it rounds them.
uint64_t StepFrames(uint32_t rate)
{
    // Rounds to the nearest frame: 44100 Hz gives 4410, 11025 Hz gives 1103. A different rounding
    // would move LeadInStart off the library's block grid.
    return (uint64_t(rate) + 5) / 10;
}

// Every block of a state is kept, not a histogram: pieces combine exactly.
constexpr int Mode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

std::string Formatted(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

struct LoudnessMeter::State {
    explicit State(ebur128_state* state) : state(state) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { ebur128_destroy(&state); }
    ebur128_state* state;
};

LoudnessMeter::LoudnessMeter(uint32_t channels, uint32_t rate) : channels_(channels)
{
    ebur128_state* const state = channels && rate ? ebur128_init(channels, rate, Mode) : nullptr;
    if (!state)
        throw std::runtime_error("cannot measure the loudness of " + std::to_string(channels) +
                                 " channels at " + std::to_string(rate) + " Hz");
    state_ = std::make_unique<State>(state);
}

// Defaulted here, where State is complete, as unique_ptr needs it to be. A meter moved from has no
// state left and must not be fed or measured.
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::LeadIn(const int16_t* pcm, size_t frames)
{
    if (frames && ebur128_add_frames_short(state_->state, pcm, frames) != EBUR128_SUCCESS)
        throw std::runtime_error("loudness measurement failed");
}

void LoudnessMeter::Add(const int16_t* pcm, size_t frames)
{
    if (!frames)
        return;
    if (ebur128_add_frames_short(state_->state, pcm, frames) != EBUR128_SUCCESS)
        throw std::runtime_error("loudness measurement failed");
    // The peak of this call only: the lead-in's interpolator start is not the stream's.
    for (uint32_t channel = 0; channel < channels_; ++channel) {
        // The library reports this peak for the latest add call alone, so it has to be read after
        // each Add, before another call replaces it.
        double peak = 0;
        if (ebur128_prev_true_peak(state_->state, channel, &peak) == EBUR128_SUCCESS)
            peak_ = std::max(peak_, peak);
    }
}

uint64_t LeadInStart(uint64_t partStart, uint32_t rate)
{
    const uint64_t step = StepFrames(rate);
    if (!step)
        return partStart;
    // The first whole-stream block that ends after partStart; a meter sees
    // its first block end four steps after it starts.
    const uint64_t firstEnd = std::max<uint64_t>(4 * step, (partStart / step + 1) * step);
    return firstEnd - 4 * step;
}

std::optional<ReplayGainValue> MeasuredGain(std::span<const LoudnessMeter* const> meters)
{
    if (meters.empty())
        return std::nullopt;
    std::vector<ebur128_state*> states;
    ReplayGainValue value;
    for (const LoudnessMeter* meter : meters) {
        states.push_back(meter->state_->state);
        value.peak = std::max(value.peak, meter->Peak());
    }
    double loudness = 0;
    // Gating runs over the blocks of all states at once; averaging a loudness per meter would give
    // another result. Silence comes back as minus infinity, which isfinite catches.
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &loudness) != EBUR128_SUCCESS ||
        !std::isfinite(loudness))
        return std::nullopt; // silence, or shorter than one block
    // Louder than the reference gives a negative gain: -11.48 LUFS becomes -6.52 dB.
    value.gainDb = ReferenceLufs - loudness;
    return value;
}

std::vector<std::pair<std::string, std::string>> GainEntries(GainScope scope, const ReplayGainValue& value)
{
    const std::string prefix = scope == GainScope::Track ? "REPLAYGAIN_TRACK_" : "REPLAYGAIN_ALBUM_";
    return {{prefix + "GAIN", Formatted("%.2f dB", value.gainDb)},
            {prefix + "PEAK", Formatted("%.6f", value.peak)}};
}

void ReplaceGainEntries(std::vector<std::pair<std::string, std::string>>& entries, GainScope scope,
                        const ReplayGainValue& value)
{
    const std::vector<std::pair<std::string, std::string>> measured = GainEntries(scope, value);
    // Names are compared without case, so that an existing "replaygain_track_gain" doesn't stay
    // beside the new entry. Duplicates go too, and the other scope's entries stay.
    std::erase_if(entries, [&](const auto& entry) {
        return std::any_of(measured.begin(), measured.end(), [&](const auto& m) {
            return strcasecmp(entry.first.c_str(), m.first.c_str()) == 0;
        });
    });
    entries.insert(entries.end(), measured.begin(), measured.end());
}

std::string WriteHeaderGain(const std::string& mp3Path, const ReplayGainValue& value)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const UniqueFd file(::open(mp3Path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid())
        return mp3Path + ": " + std::strerror(errno);
    uint8_t head[10] = {};
    if (ReadAll(file.get(), head, sizeof head) != ssize_t(sizeof head))
        return mp3Path + ": no header frame";
    off_t offset = 0;
    // An ID3v2 size has seven bits per byte and leaves out the tag's own 10-byte header: bytes 0,
    // 0, 2, 1 mean 257, so the frame is looked for at 267.
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        offset = 10 + (off_t(head[6] & 0x7F) << 21 | off_t(head[7] & 0x7F) << 14 |
                       off_t(head[8] & 0x7F) << 7 | off_t(head[9] & 0x7F));
    std::vector<uint8_t> frame(2880); // the longest MPEG audio frame
    if (::lseek(file.get(), offset, SEEK_SET) != offset)
        return mp3Path + ": " + std::strerror(errno);
    const ssize_t got = ReadAll(file.get(), frame.data(), frame.size());
    if (got <= 0)
        return mp3Path + ": no header frame";
    // A file shorter than the buffer must not grow: just the bytes read are written back, over the
    // same place.
    frame.resize(size_t(got));
    // Changes only the copy in memory, so a refusal here leaves the file untouched.
    if (!split::SetReplayGain(frame, value.gainDb, value.peak))
        return mp3Path + ": no LAME header frame to hold the gain";
    if (::lseek(file.get(), offset, SEEK_SET) != offset ||
        WriteAll(file.get(), frame.data(), frame.size()) != frame.size())
        return mp3Path + ": " + std::strerror(errno);
    return {};
}
