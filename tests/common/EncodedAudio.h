// Test fixtures: a tone encoded by FFmpeg's own encoders into the containers a
// music library holds (AAC, ALAC, WavPack, Matroska, AC-3, video soundtracks...).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zota::test {

// What to write: libavformat's muxer and libavcodec's encoder by their short names.
struct EncodedKind {
    std::string muxer{};        // e.g. "ipod", "wv", "webm", "matroska", "ac3", "adts", "oga"
    std::string codec{};        // e.g. "aac", "alac", "libopus"; empty for a file without audio
    int channels = 2;           // FFmpeg's default layout for the count (6 is 5.1)
    int rate = 44100;
    std::string sampleFormat{}; // e.g. "s16p", "s32p"; empty takes the encoder's first
    bool video = false;         // add a small MPEG-4 picture stream, as a film has
    int toneChannel = -1;       // -1: the tone on every channel; else only this one, silence elsewhere
};

// One named kind of the standard set, with what a reader should find in it.
struct EncodedFixture {
    std::string name;           // short, usable as a test name: "AacM4a"
    std::string extension;      // without the dot: "m4a"
    EncodedKind kind;
    std::string decoder;        // libavcodec's codec name of the audio stream: "aac"; empty: none
};

struct EncodeOutcome {
    bool ok = false;
    std::string error;          // why ok is false
    explicit operator bool() const { return ok; }
};

// Writes seconds of a sine tone (amplitude 0.5 of full scale) at toneHz. metadata goes to
// the muxer under FFmpeg's generic keys ("title", "artist", "album_artist", "album",
// "track", "disc", "date", "genre", "comment"). A non-empty cover (JPEG or PNG bytes) is
// stored as MP4 'covr' art; only MP4-family muxers take one.
EncodeOutcome WriteEncodedAudio(const std::string& path, const EncodedKind& kind, double seconds,
                                double toneHz,
                                const std::map<std::string, std::string>& metadata = {},
                                const std::string& cover = {});

// AAC and ALAC .m4a, WavPack, TTA, Opus and Vorbis in WebM, FLAC and PCM in Matroska, AC-3,
// E-AC-3, MP2, ADTS AAC, Ogg FLAC, ALAC in CAF, DTS, an MP4 film with an AAC soundtrack,
// an MP4 film without audio, and a 5.1 AC-3 whose tone is only in the centre channel.
const std::vector<EncodedFixture>& StandardEncodedFixtures();

// The entry of StandardEncodedFixtures() with this name; throws when there is none.
const EncodedFixture& EncodedFixtureNamed(const std::string& name);

// A small valid JPEG picture (one 8x8 grey block), for cover tests.
std::string TinyJpeg();

} // namespace zota::test
