// Every reader's formats, whole and made hostile (cut at a packet boundary,
// cut inside a packet, one byte short, damaged in the middle, two files one
// after the other), each through zota-cli with --delete-source: a source goes
// only with an MP3 of all its audio, and a source that stays is byte for
// byte what it was.
#include "CliFixture.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int Mp3FrameSamples = 1152;
constexpr double Seconds = 2.0;

enum class Maker { SndFile, Ffmpeg, Dsf, Dff };

struct Format {
    std::string name;
    std::string extension;
    Maker maker;
    int sfFormat = 0;          // Maker::SndFile
    EncodedKind kind{};        // Maker::Ffmpeg
    // The format declares a length or its structure ends it: a whole file is
    // proven and its source deleted. Bare streams of frames declare none.
    bool provable = true;
    int channels = 2;
    int rate = 0; // 0: 44.1 kHz, 48 kHz for Opus
    // FFmpeg reads the format otherwise (or not at all): libsndfile is the
    // second decoder the MP3 is held against.
    bool sndfileChecks = false;
};

enum class Harm { None, CutAtPacket, CutInsidePacket, OneByteShort, DamagedMiddle, DamagedFraming, Twice };

struct HostileCase {
    Format format;
    Harm harm;
};

std::string HarmName(Harm harm)
{
    switch (harm) {
    case Harm::None: return "Whole";
    case Harm::CutAtPacket: return "CutAtPacket";
    case Harm::CutInsidePacket: return "CutInsidePacket";
    case Harm::OneByteShort: return "OneByteShort";
    case Harm::DamagedMiddle: return "DamagedMiddle";
    case Harm::DamagedFraming: return "DamagedFraming";
    case Harm::Twice: return "Twice";
    }
    return {};
}

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.format.name << "/" << HarmName(c.harm);
}

struct Packet {
    int64_t pos = 0;
    int64_t size = 0;
};

// The first audio stream's packets where the demuxer tells their place: the
// boundaries a cut between two frames falls on.
std::vector<Packet> AudioPackets(const std::string& path)
{
    std::vector<Packet> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (packet && stream >= 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && packet->pos >= 0)
                packets.push_back({packet->pos, packet->size});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return packets;
}

// Seconds of path as a second decoder gives them: FFmpeg, or libsndfile for
// the formats FFmpeg does not read (or reads otherwise). -1 when neither reads it.
double IndependentSeconds(const std::string& path, bool sndfileChecks = false)
{
    const DecodedAudio decoded = sndfileChecks ? DecodedAudio{} : DecodeAudio(path);
    if (decoded.ok)
        return decoded.Seconds();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file || info.samplerate <= 0)
        return -1;
    std::vector<short> buffer(4096 * size_t(std::max(info.channels, 1)));
    int64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_short(file, buffer.data(), 4096)) > 0;)
        frames += got;
    sf_close(file);
    return double(frames) / info.samplerate;
}

// DSD: one bit a sample at 2.8224 MHz from a first-order sigma-delta
// modulator of a 1 kHz tone, bits least significant first (DSF) or most
// significant first (DSDIFF), channel by channel.
std::vector<std::vector<uint8_t>> DsdChannels(double seconds, bool lsbFirst)
{
    constexpr double Rate = 2822400;
    const auto bytes = size_t(seconds * Rate / 8);
    std::vector<std::vector<uint8_t>> channels(2, std::vector<uint8_t>(bytes));
    for (auto& channel : channels) {
        double integrator = 0;
        double out = 1;
        for (size_t i = 0; i < bytes * 8; ++i) {
            const double x = 0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / Rate);
            integrator += x - out;
            out = integrator >= 0 ? 1 : -1;
            if (out > 0)
                channel[i / 8] |= uint8_t(lsbFirst ? 1u << (i % 8) : 0x80u >> (i % 8));
        }
    }
    return channels;
}

void Put(std::string& out, uint64_t value, int bytes, bool big)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * (big ? bytes - 1 - i : i)));
}

bool WriteDsf(const std::string& path, double seconds)
{
    constexpr uint32_t Block = 4096;
    auto channels = DsdChannels(seconds, true);
    const size_t perChannel = (channels[0].size() + Block - 1) / Block * Block;
    for (auto& channel : channels)
        channel.resize(perChannel, 0x69); // DSD silence fills the last block
    const uint64_t samples = uint64_t(DsdChannels(seconds, true)[0].size()) * 8;
    std::string data;
    for (size_t at = 0; at < perChannel; at += Block) {
        for (const auto& channel : channels)
            data.append(reinterpret_cast<const char*>(channel.data() + at), Block);
    }
    std::string file = "DSD ";
    const uint64_t total = 28 + 52 + 12 + data.size();
    Put(file, 28, 8, false);
    Put(file, total, 8, false);
    Put(file, 0, 8, false); // no metadata chunk
    file += "fmt ";
    Put(file, 52, 8, false);
    Put(file, 1, 4, false);       // version
    Put(file, 0, 4, false);       // DSD raw
    Put(file, 2, 4, false);       // stereo
    Put(file, 2, 4, false);       // channels
    Put(file, 2822400, 4, false); // rate
    Put(file, 1, 4, false);       // bits a sample
    Put(file, samples, 8, false);
    Put(file, Block, 4, false);
    Put(file, 0, 4, false);
    file += "data";
    Put(file, 12 + data.size(), 8, false);
    file += data;
    std::ofstream(path, std::ios::binary) << file;
    return fs::file_size(path) == file.size();
}

std::string DffChunk(const char* id, const std::string& body)
{
    std::string chunk = id;
    Put(chunk, body.size(), 8, true);
    chunk += body;
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

bool WriteDff(const std::string& path, double seconds)
{
    const auto channels = DsdChannels(seconds, false);
    std::string data;
    for (size_t i = 0; i < channels[0].size(); ++i) {
        for (const auto& channel : channels)
            data += char(channel[i]);
    }
    std::string version;
    Put(version, 0x01050000, 4, true);
    std::string rate;
    Put(rate, 2822400, 4, true);
    std::string layout;
    Put(layout, 2, 2, true);
    layout += "SLFTSRGT";
    std::string compression = "DSD ";
    const std::string words = "not compressed";
    compression += char(words.size());
    compression += words;
    if (compression.size() % 2)
        compression += '\0';
    const std::string properties = "SND " + DffChunk("FS  ", rate) + DffChunk("CHNL", layout) +
                                   DffChunk("CMPR", compression);
    const std::string body = "DSD " + DffChunk("FVER", version) + DffChunk("PROP", properties) +
                             DffChunk("DSD ", data);
    const std::string file = DffChunk("FRM8", body);
    std::ofstream(path, std::ios::binary) << file;
    return fs::file_size(path) == file.size();
}

std::vector<Format> Formats()
{
    constexpr auto Snd = Maker::SndFile;
    constexpr auto Ff = Maker::Ffmpeg;
    std::vector<Format> formats = {
        {"Wav", "wav", Snd, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"Wav24", "wav", Snd, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"Aiff", "aiff", Snd, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"Caf", "caf", Snd, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"Wave64", "w64", Snd, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"Rf64", "rf64", Snd, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"Au", "au", Snd, SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"Flac", "flac", Snd, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"OggVorbis", "ogg", Snd, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"OggOpus", "opus", Snd, SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"Svx", "iff", Snd, SF_FORMAT_SVX | SF_FORMAT_PCM_16, {}, true, 1},
        // Their length is the file's: a cut one is a shorter whole, so
        // nothing proves them complete.
        {"Ircam", "sf", Snd, SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, {}, false},
        {"Nist", "nist", Snd, SF_FORMAT_NIST | SF_FORMAT_PCM_16, {}, false},
        {"Paf", "paf", Snd, SF_FORMAT_PAF | SF_FORMAT_PCM_16, {}, false},
        {"Voc", "voc", Snd, SF_FORMAT_VOC | SF_FORMAT_PCM_16, {}, false},
        {"Mat5", "mat", Snd, SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, {}, false},
        {"Pvf", "pvf", Snd, SF_FORMAT_PVF | SF_FORMAT_PCM_16, {}, false},
        {"Htk", "htk", Snd, SF_FORMAT_HTK | SF_FORMAT_PCM_16, {}, false, 1},
        {"Avr", "avr", Snd, SF_FORMAT_AVR | SF_FORMAT_PCM_16, {}, false},
        {"Mat4", "mat", Snd, SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, {}, false},
        {"Mpc2k", "mpc", Snd, SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, {}, false},
        {"Sds", "sds", Snd, SF_FORMAT_SDS | SF_FORMAT_PCM_16, {}, true, 1},
        {"Wve", "wve", Snd, SF_FORMAT_WVE | SF_FORMAT_ALAW, {}, false, 1, 8000, true},
        {"Xi", "xi", Snd, SF_FORMAT_XI | SF_FORMAT_DPCM_16, {}, false, 1},
        // Not SD2: libsndfile keeps its header in a resource fork, which no
        // file on Linux has, and cannot read back what it writes.
        {"Aifc", "aifc", Snd, SF_FORMAT_AIFF | SF_FORMAT_ULAW},
        {"Mp3", "mp3", Ff, 0, {.muxer = "mp3", .codec = "libmp3lame"}},
        {"M4b", "m4b", Ff, 0, {.muxer = "ipod", .codec = "aac"}},
        {"Mp4Film", "mp4", Ff, 0, {.muxer = "mp4", .codec = "aac", .video = true}},
        {"MovFilm", "mov", Ff, 0, {.muxer = "mov", .codec = "aac", .video = true}},
        {"MkvFilm", "mkv", Ff, 0, {.muxer = "matroska", .codec = "ac3", .rate = 48000, .video = true}},
        // AVI's headers give no length FFmpeg takes as exact.
        {"AviFilm", "avi", Ff, 0, {.muxer = "avi", .codec = "libmp3lame", .video = true}, false},
        // Read by the WMA reader library, not FFmpeg.
        {"Wma", "wma", Ff, 0, {.muxer = "asf", .codec = "wmav2"}},
        {"Dsf", "dsf", Maker::Dsf},
        {"Dff", "dff", Maker::Dff},
    };
    for (const EncodedFixture& fixture : StandardEncodedFixtures()) {
        if (fixture.decoder.empty() || fixture.kind.video || fixture.kind.toneChannel >= 0)
            continue;
        const bool bare = fixture.kind.muxer == "ac3" || fixture.kind.muxer == "eac3" ||
                          fixture.kind.muxer == "mp2" || fixture.kind.muxer == "adts" ||
                          fixture.kind.muxer == "dts";
        formats.push_back({fixture.name, fixture.extension, Ff, 0, fixture.kind, !bare});
    }
    return formats;
}

std::vector<HostileCase> Cases()
{
    std::vector<HostileCase> cases;
    for (const Format& format : Formats()) {
        for (Harm harm : {Harm::None, Harm::CutAtPacket, Harm::CutInsidePacket, Harm::OneByteShort,
                          Harm::DamagedMiddle, Harm::DamagedFraming, Harm::Twice})
            cases.push_back({format, harm});
    }
    return cases;
}

class HostileCorpus : public CliFixture, public ::testing::WithParamInterface<HostileCase> {
protected:
    std::string Make(const Format& format, const std::string& path)
    {
        switch (format.maker) {
        case Maker::SndFile:
            if (!WriteTone(path, format.sfFormat,
                           format.rate ? format.rate
                           : (format.sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100,
                           format.channels, Seconds, 1000))
                return "libsndfile does not write it";
            return {};
        case Maker::Ffmpeg: {
            const EncodeOutcome made = WriteEncodedAudio(path, format.kind, Seconds, 1000);
            return made ? std::string() : made.error;
        }
        case Maker::Dsf: return WriteDsf(path, Seconds) ? std::string() : "cannot write";
        case Maker::Dff: return WriteDff(path, Seconds) ? std::string() : "cannot write";
        }
        return "unknown maker";
    }
};

TEST_P(HostileCorpus, SourceGoesOnlyWithAllItsAudioAndStaysAsItWas)
{
    const HostileCase& c = GetParam();
    fs::create_directories(Path("in"));
    const std::string whole = Path("whole." + c.format.extension);
    const std::string made = Make(c.format, whole);
    ASSERT_TRUE(made.empty()) << made;
    const double wholeSeconds = IndependentSeconds(whole, c.format.sndfileChecks);
    ASSERT_GT(wholeSeconds, 0);

    std::string bytes = FileContents(whole);
    const std::vector<Packet> packets = AudioPackets(whole);
    const Packet middle = packets.empty() ? Packet{int64_t(bytes.size() / 2), 64}
                                          : packets[packets.size() / 2];
    switch (c.harm) {
    case Harm::None: break;
    case Harm::CutAtPacket: bytes.resize(size_t(middle.pos)); break;
    case Harm::CutInsidePacket: bytes.resize(size_t(middle.pos + middle.size / 2)); break;
    case Harm::OneByteShort: bytes.pop_back(); break;
    case Harm::DamagedMiddle:
        for (int64_t i = 0; i < 48 && middle.pos + middle.size / 4 + i < int64_t(bytes.size()); ++i)
            bytes[size_t(middle.pos + middle.size / 4 + i)] ^= char(0x5A + i);
        break;
    case Harm::DamagedFraming:
        // What frames the packet (a Matroska block's or an Ogg page's header,
        // a frame's sync word): a demuxer skips over such damage.
        for (int64_t i = -12; i < 4; ++i) {
            if (middle.pos + i >= 0 && middle.pos + i < int64_t(bytes.size()))
                bytes[size_t(middle.pos + i)] ^= char(0xA5);
        }
        break;
    case Harm::Twice: bytes += bytes; break;
    }
    const std::string source = Path("in/source." + c.format.extension);
    const std::string copy = Path("hostile." + c.format.extension);
    std::ofstream(source, std::ios::binary) << bytes;
    std::ofstream(copy, std::ios::binary) << bytes;

    const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("-o"), Q(Path("out")),
                            QStringLiteral("--delete-source"), QStringLiteral("--no-tags"), Q(source)},
                           60000);
    ASSERT_NE(run.exitCode, -1) << "zota-cli crashed or hung\n" << run.err;
    const std::string mp3 = Path("out/source.mp3");
    const bool encoded = run.exitCode == 0 && fs::exists(mp3);
    const double want = c.harm == Harm::Twice ? 2 * wholeSeconds : wholeSeconds;
    double got = -1;
    double slack = 0; // one MP3 frame
    if (encoded) {
        const DecodedAudio decoded = DecodeAudio(mp3);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        got = decoded.Seconds();
        // Files one after the other keep the silence between them that
        // their encoders added (delay, padding, an inner header frame).
        // Below 32 kHz (MPEG-2 and 2.5) FFmpeg keeps some of LAME's delay.
        const int frames = (c.harm == Harm::Twice ? 4 : 1) * (decoded.sampleRate < 32000 ? 3 : 1);
        slack = double(frames * Mp3FrameSamples) / decoded.sampleRate;
    }
    const bool hasAll = encoded && std::abs(got - want) <= slack;
    if (fs::exists(source)) {
        EXPECT_EQ(FileContents(source), bytes) << "the source that stays must be as it was";
    } else {
        EXPECT_TRUE(hasAll) << "deleted with " << got << " s of its " << want << " s\n" << run.err;
    }
    if (encoded && c.harm != Harm::Twice) {
        // What the MP3 holds is what a second decoder finds in the file.
        EXPECT_NEAR(got, IndependentSeconds(copy, c.format.sndfileChecks), slack) << run.err;
    }
    if (c.harm == Harm::None) {
        ASSERT_TRUE(encoded) << run.out << run.err;
        EXPECT_TRUE(hasAll) << got << " s of " << want << " s";
        EXPECT_EQ(!fs::exists(source), c.format.provable) << run.err;
    }
    // Chained Ogg Vorbis (radio rips) and MP3s one after the other play whole
    // in every player: so they are encoded.
    if (c.harm == Harm::Twice && (c.format.name == "OggVorbis" || c.format.name == "Mp3")) {
        EXPECT_TRUE(hasAll) << got << " s of " << want << " s\n" << run.err;
        EXPECT_FALSE(fs::exists(source));
    }
    if (c.harm == Harm::CutAtPacket || c.harm == Harm::CutInsidePacket || c.harm == Harm::OneByteShort) {
        EXPECT_TRUE(fs::exists(source)) << "a cut source was deleted\n" << run.err;
    }
    if (!encoded) {
        EXPECT_NE(run.err.find("source." + c.format.extension), std::string::npos)
            << "the failure names the file\n" << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, HostileCorpus, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return info.param.format.name + HarmName(info.param.harm);
                         });

} // namespace
