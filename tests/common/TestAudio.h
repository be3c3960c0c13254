// Test fixtures and checks for audio: write a tone with libsndfile, decode any
// file with FFmpeg, find the tone again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zota::test {

// Writes a sine tone (amplitude 0.5 of full scale, the same on every channel)
// in the libsndfile format sfFormat (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16).
// Returns false, with nothing useful on disk, when libsndfile refuses.
bool WriteTone(const std::string& path, int sfFormat, int rate, int channels, double seconds,
               double frequencyHz);

// Same, with an exact frame count (0 gives a file with a header and no samples).
bool WriteToneFrames(const std::string& path, int sfFormat, int rate, int channels,
                     int64_t frames, double frequencyHz);

// Sets libsndfile's strings (SF_STR_TITLE and the like) in the file at path,
// as a WAV's INFO list; false when libsndfile cannot open it for writing.
bool SetSndStrings(const std::string& path, const std::map<int, std::string>& strings);
// A 16-bit WAV of chords over noise, the same every time: enough going on that
// VBR qualities and caps give clearly different rates. The second channel's
// top note differs, so stereo modes have something to tell apart.
bool WriteMusic(const std::string& path, int rate, int channels, double seconds);

// A 16-bit stereo 44.1 kHz WAV of silence, sparse: hours of audio that take
// no disk and no time to write, for encodes that must still be running when
// a test stops them.
bool WriteSilentWav(const std::string& path, uint32_t seconds);

struct DecodedAudio {
    bool ok = false;
    std::string error;         // why ok is false
    std::string codec;         // FFmpeg's decoder name, e.g. "mp3float"
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;        // after the container's gapless trimming, if any
    double containerSeconds = 0; // the length the demuxer announces before decoding
    double startSeconds = 0;     // the encoder delay the demuxer skips at the start
    bool lengthFromBitrate = false; // announced length only estimated from the bit rate
    std::vector<float> samples; // interleaved, frames * channels

    double Seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
    // One channel of samples, de-interleaved.
    std::vector<float> Channel(int channel) const;
};

// Decodes the first audio stream of path to interleaved float at its own rate
// and channel count.
DecodedAudio DecodeAudio(const std::string& path);

// The strongest frequency (Hz) of a mono signal, from a windowed FFT of its
// middle part with peak interpolation; 0 for fewer than 64 samples.
double DominantFrequency(const std::vector<float>& samples, int rate);

// Root mean square of a mono signal; tells silence from sound.
double Rms(const std::vector<float>& samples);

// Seconds from the first to the last sample whose magnitude reaches threshold:
// the audible length of a tone, whatever silence a codec adds around it.
double AudibleSeconds(const std::vector<float>& samples, int rate, float threshold = 0.25f);

// A file's bytes; empty when it cannot be read.
std::string FileContents(const std::string& path);

// Files below folder whose names the encode's temporary files carry.
int LeftoverTemporaries(const std::string& folder);

} // namespace zota::test
