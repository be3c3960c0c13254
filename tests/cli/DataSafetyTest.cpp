// Data safety of zota-cli, end to end: hostile sources, clashing outputs and
// stops never cost a source or an existing MP3, and leave no temporary file.
#include "CliFixture.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// A run that blocks fails the test instead of hanging the suite.
constexpr int BoundMs = 20000;
constexpr int Mp3FrameSamples = 1152;
constexpr int Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

void Store(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Offset of a FLAC file's first audio frame: the end of its last metadata
// block; 0 when the metadata does not parse.
size_t FlacAudioStart(const std::string& bytes)
{
    if (bytes.compare(0, 4, "fLaC") != 0)
        return 0;
    for (size_t at = 4; at + 4 <= bytes.size();) {
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const size_t length = size_t(header[1]) << 16 | size_t(header[2]) << 8 | header[3];
        at += 4 + length;
        if (header[0] & 0x80)
            return at <= bytes.size() ? at : 0;
    }
    return 0;
}

// The 36-bit sample count of the STREAMINFO block, which comes first.
uint64_t FlacTotalSamples(const std::string& bytes)
{
    if (bytes.size() < 8 + 18 || (bytes[4] & 0x7f) != 0)
        return 0;
    const auto* info = reinterpret_cast<const unsigned char*>(bytes.data() + 8);
    return uint64_t(info[13] & 0x0f) << 32 | uint64_t(info[14]) << 24 |
           uint64_t(info[15]) << 16 | uint64_t(info[16]) << 8 | info[17];
}

// A 440 Hz stereo FLAC at 44.1 kHz in blocks of 1152 frames (the lowest
// compression level), the size of the encoder's reads: a damaged block is then
// whole inside one read.
bool WriteSmallBlockFlac(const std::string& path, int64_t frames)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = Flac16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    double level = 0.0;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    std::vector<double> samples(size_t(frames) * 2);
    for (size_t i = 0; i < size_t(frames); ++i)
        samples[2 * i] = samples[2 * i + 1] =
            0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100);
    const bool written = sf_writef_double(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

bool IsFifo(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// The MP3 next to a source: its extension replaced.
std::string Mp3Beside(const std::string& source)
{
    return fs::path(source).replace_extension(".mp3").string();
}

// "N encoded, M failed[, K stopped]" from the run's last words.
struct Summary {
    bool found = false;
    int encoded = 0;
    int failed = 0;
    int stopped = 0;
};

Summary ReadSummary(const CliRun& run)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((\d+) encoded, (\d+) failed(?:, (\d+) stopped)?)"));
    Summary summary;
    for (const std::string* text : {&run.err, &run.out}) {
        const QRegularExpressionMatch match = pattern.match(QString::fromStdString(*text));
        if (match.hasMatch()) {
            summary = {true, match.captured(1).toInt(), match.captured(2).toInt(),
                       match.captured(3).toInt()};
            break;
        }
    }
    return summary;
}

enum class Hostile {
    EmptyFlac,      // a valid header announcing samples, and no audio frame
    DamagedFlac,    // bytes flipped inside an audio frame in the middle
    FlacChecksum,   // a frame in the middle whose checksum does not match its audio
    NotAudio,       // text named .wav
    CorruptWav,     // a WAV whose format chunk is damaged
    Fifo,           // a FIFO named .wav: reading it would block
    OutputIsFolder, // a good source whose MP3 name is taken by a folder
};

// The audible length of a decoded tone within one MP3 frame at the source's
// rate; the encoder's delay and padding are silence and do not count.
void ExpectLasts(const std::string& mp3Path, double seconds, int rate)
{
    const DecodedAudio mp3 = DecodeAudio(mp3Path);
    ASSERT_TRUE(mp3.ok) << mp3Path << ": " << mp3.error;
    EXPECT_NEAR(AudibleSeconds(mp3.Channel(0), mp3.sampleRate), seconds,
                double(Mp3FrameSamples) / rate)
        << mp3Path;
}

class DataSafety : public CliFixture {
protected:
    // A tone file under the test's folder; missing folders are created.
    std::string Write(const std::string& name, int format, int rate, int channels,
                      double seconds, double frequency)
    {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(WriteTone(path, format, rate, channels, seconds, frequency)) << path;
        return path;
    }

    // Puts the hostile file of kind at source.
    void Make(Hostile kind, const std::string& source)
    {
        fs::create_directories(fs::path(source).parent_path());
        switch (kind) {
        case Hostile::EmptyFlac: {
            ASSERT_TRUE(WriteTone(source, Flac16, 44100, 2, 1.0, 440));
            const std::string bytes = Contents(source);
            const size_t audio = FlacAudioStart(bytes);
            ASSERT_GT(audio, 0u);
            ASSERT_LT(audio, bytes.size());
            ASSERT_EQ(FlacTotalSamples(bytes), 44100u) << "the cut file must still announce audio";
            Store(source, bytes.substr(0, audio));
            break;
        }
        case Hostile::DamagedFlac: {
            ASSERT_TRUE(WriteTone(source, Flac16, 44100, 2, 2.0, 440));
            std::string bytes = Contents(source);
            const size_t audio = FlacAudioStart(bytes);
            ASSERT_GT(audio, 0u);
            const size_t middle = audio + (bytes.size() - audio) / 2;
            for (size_t i = middle; i < middle + 48; ++i)
                bytes[i] = char(bytes[i] ^ 0x5a);
            Store(source, bytes);
            break;
        }
        case Hostile::FlacChecksum: {
            ASSERT_TRUE(WriteSmallBlockFlac(source, 88200));
            std::string bytes = Contents(source);
            const size_t audio = FlacAudioStart(bytes);
            ASSERT_GT(audio, 0u);
            // Frames of one block size share their first four header bytes,
            // then a frame number below 128 takes one byte.
            const std::string header = bytes.substr(audio, 4);
            const size_t next = bytes.find(header + char(11), audio);
            ASSERT_NE(next, std::string::npos);
            ASSERT_NE(bytes.find(header + char(10), audio), std::string::npos);
            // The CRC-16 that ends frame 10.
            bytes[next - 1] = char(bytes[next - 1] ^ 0x01);
            Store(source, bytes);
            break;
        }
        case Hostile::NotAudio:
            Store(source, "this is not audio, whatever its name says\n");
            break;
        case Hostile::CorruptWav: {
            ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 1.0, 440));
            std::string bytes = Contents(source);
            ASSERT_EQ(bytes.compare(12, 4, "fmt "), 0);
            bytes.replace(20, 16, 16, '\xff'); // format tag, channels, rates, block size
            Store(source, bytes);
            break;
        }
        case Hostile::Fifo:
            ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
            break;
        case Hostile::OutputIsFolder:
            ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 0.5, 440));
            fs::create_directories(Mp3Beside(source));
            Store(Mp3Beside(source) + "/keep.txt", "kept");
            break;
        }
    }

    // A good MP3 (a 0.3 s tone at 330 Hz, unlike any source here) at path.
    void PlaceEarlierMp3(const std::string& path)
    {
        const std::string made = Path("earlier/earlier.mp3");
        if (!fs::exists(made)) {
            const std::string tone = Tone("earlier/earlier.wav", 0.3, 1, 330);
            ASSERT_EQ(Cli({Q(tone)}).exitCode, 0);
            ASSERT_TRUE(DecodeAudio(made).ok);
        }
        fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    }

    // Every file left under the test's folder that looks like an unfinished MP3.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path().toStdString()))
            if (Contains(entry.path().filename().string(), ".zota-"))
                found.push_back(entry.path().string());
        return found;
    }
};

struct HostileCase {
    const char* name;
    Hostile kind;
    const char* file;                 // in "in/"
    std::vector<std::string> reasons; // one of them must appear in the error
};

// Names the case in test listings instead of its bytes.
void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileSource : public DataSafety, public ::testing::WithParamInterface<HostileCase> {};

// Before, a failed encode first truncated the existing MP3: it became 0 bytes.
TEST_P(HostileSource, FailsAndLeavesSourceAndEarlierMp3AsTheyWere)
{
    const HostileCase& c = GetParam();
    const std::string source = Path(std::string("in/") + c.file);
    const std::string mp3 = Mp3Beside(source);
    Make(c.kind, source);
    const bool fifo = c.kind == Hostile::Fifo;
    const std::string sourceBefore = fifo ? std::string() : Contents(source);
    std::string mp3Before;
    if (c.kind != Hostile::OutputIsFolder) {
        PlaceEarlierMp3(mp3);
        mp3Before = Contents(mp3);
    }

    // Overwrite asked for: the earlier MP3 is at stake, not merely skipped.
    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--existing=overwrite"),
                            Q(source)},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "zota-cli: " + source)) << run.err;
    bool explained = false;
    for (const std::string& reason : c.reasons)
        explained = explained || Contains(run.err, reason);
    EXPECT_TRUE(explained) << run.err;

    if (fifo) {
        EXPECT_TRUE(IsFifo(source));
    } else {
        ASSERT_TRUE(fs::exists(source));
        EXPECT_EQ(Contents(source), sourceBefore);
    }
    if (c.kind == Hostile::OutputIsFolder) {
        EXPECT_TRUE(fs::is_directory(mp3));
        EXPECT_EQ(Contents(mp3 + "/keep.txt"), "kept");
    } else {
        EXPECT_EQ(Contents(mp3), mp3Before);
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    DataSafety, HostileSource,
    ::testing::Values(
        HostileCase{"EmptyFlac", Hostile::EmptyFlac, "empty.flac", {"ends after 0.00 s"}},
        HostileCase{"DamagedFlac", Hostile::DamagedFlac, "damaged.flac",
                    {"ends after", "read error"}},
        // Was encoded as complete: libsndfile put silence in place of the
        // frame and reported the error on a read that came back full.
        HostileCase{"FlacChecksum", Hostile::FlacChecksum, "checksum.flac",
                    {"ends after", "read error"}},
        HostileCase{"NotAudio", Hostile::NotAudio, "x.wav", {"Format not recognised"}},
        HostileCase{"CorruptWav", Hostile::CorruptWav, "song.wav", {"'fmt ' chunk"}},
        HostileCase{"Fifo", Hostile::Fifo, "x.wav", {"it is a FIFO"}},
        HostileCase{"OutputIsFolder", Hostile::OutputIsFolder, "song.wav",
                    {"exists and is a folder"}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A long source on two threads is encoded in pieces, each reading the source
// on its own: damage that only a later piece meets still fails the file,
// and with --delete-source the source and an earlier MP3 stay as they were.
TEST_F(DataSafety, DamageInALaterPieceOfASplitSourceKeepsSourceAndEarlierMp3)
{
    const std::string source = Path("in/long.flac");
    ASSERT_TRUE(WriteTone(source, Flac16, 44100, 2, 45.0, 440));
    std::string bytes = Contents(source);
    const size_t audio = FlacAudioStart(bytes);
    ASSERT_GT(audio, 0u);
    const size_t late = audio + (bytes.size() - audio) * 3 / 4;
    for (size_t i = late; i < late + 48; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    Store(source, bytes);
    const std::string mp3 = Mp3Beside(source);
    PlaceEarlierMp3(mp3);
    const std::string mp3Before = Contents(mp3);

    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--existing=overwrite"),
                            QStringLiteral("-j"), QStringLiteral("2"), Q(source)},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "zota-cli: " + source)) << run.err;
    ASSERT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(source), bytes);
    EXPECT_EQ(Contents(mp3), mp3Before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

struct CutCase {
    const char* name;
    int format;
    const char* file;
    bool split;
    const char* reason = "the file is cut short";
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class CutSource : public DataSafety, public ::testing::WithParamInterface<CutCase> {};

// libsndfile shortened a cut file's count quietly: "1 encoded", the MP3 held
// what was there and --delete-source deleted the recording.
TEST_P(CutSource, FailsNamingTheFileAndKeepsIt)
{
    const CutCase& c = GetParam();
    // Long enough that what is left is still worth splitting in two.
    const std::string source = Write(std::string("in/") + c.file, c.format | SF_FORMAT_PCM_16,
                                     44100, 2, c.split ? 80.0 : 5.0, 440);
    const std::string whole = Contents(source);
    const std::string bytes = whole.substr(0, whole.size() * 6 / 10);
    Store(source, bytes);

    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("-j"),
                            c.split ? QStringLiteral("2") : QStringLiteral("1"), Q(source)},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "zota-cli: " + source + ": " + c.reason)) << run.err;
    ASSERT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(source), bytes);
    EXPECT_FALSE(fs::exists(Mp3Beside(source)));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    DataSafety, CutSource,
    ::testing::Values(CutCase{"Wav", SF_FORMAT_WAV, "a.wav", false},
                      CutCase{"WavSplit", SF_FORMAT_WAV, "a.wav", true},
                      CutCase{"Aiff", SF_FORMAT_AIFF, "a.aiff", false},
                      CutCase{"AiffSplit", SF_FORMAT_AIFF, "a.aiff", true},
                      CutCase{"Wave64", SF_FORMAT_W64, "a.w64", false},
                      CutCase{"Wave64Split", SF_FORMAT_W64, "a.w64", true},
                      CutCase{"Rf64", SF_FORMAT_RF64, "a.rf64", false},
                      CutCase{"Rf64Split", SF_FORMAT_RF64, "a.rf64", true},
                      // libsndfile refuses a cut CAF on its own; the FFmpeg
                      // source that then tries it finds the cut.
                      CutCase{"Caf", SF_FORMAT_CAF, "a.caf", false},
                      CutCase{"CafSplit", SF_FORMAT_CAF, "a.caf", true}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A writer to a pipe leaves the sizes open (all ones, as ffmpeg writes them):
// such a file is whole, and encoded to its last sample.
TEST_F(DataSafety, OpenSizeWavIsEncodedWhole)
{
    const std::string source = Write("in/piped.wav", Wav16, 44100, 2, 3.0, 440);
    std::string bytes = Contents(source);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(4, 4, "\xff\xff\xff\xff");
    bytes.replace(data + 4, 4, "\xff\xff\xff\xff");
    Store(source, bytes);

    const CliRun run = Cli({QStringLiteral("--delete-source"), Q(source)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectLasts(Mp3Beside(source), 3.0, 44100);
    // Nothing tells such a file from one its writer has not finished: it stays.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(Contains(run.err, "leaves the size of its audio open")) << run.err;
}

// A FLAC whose title holds a byte that is not UTF-8, as some taggers write.
void WriteFlacWithBadTitle(const std::string& path)
{
    ASSERT_TRUE(WriteTone(path, Flac16, 44100, 2, 1.0, 440));
    std::string bytes = FileContents(path);
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    const auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const std::string field = "TITLE=Bad\xffTitle";
    const std::string block = le32(4) + "test" + le32(1) + le32(uint32_t(field.size())) + field;
    const bool streamInfoLast = uint8_t(bytes[4]) & 0x80;
    bytes[4] = char(bytes[4] & 0x7F);
    const std::string header{char(4 | (streamInfoLast ? 0x80 : 0)), char(block.size() >> 16),
                             char(block.size() >> 8), char(block.size())};
    bytes.insert(42, header + block);
    Store(path, bytes);
}

// Tags not carried whole were dropped in silence and the source deleted.
TEST_F(DataSafety, TagsLeftOutWarnAndKeepTheSourceUnlessBestEffort)
{
    const std::string kept = Path("in/kept.flac");
    const std::string gone = Path("best/gone.flac");
    fs::create_directories(Path("in"));
    fs::create_directories(Path("best"));
    WriteFlacWithBadTitle(kept);
    WriteFlacWithBadTitle(gone);

    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--json"), Q(kept)}, BoundMs);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "zota-cli: warning: " + kept + ": tags not carried over whole: "
                                  "invalid characters in title (replaced); the source is kept"))
        << run.err;
    EXPECT_TRUE(Contains(run.out, "\"warning\":\"" + kept + ": tags not carried over whole")) << run.out;
    EXPECT_TRUE(fs::exists(kept));
    ExpectLasts(Mp3Beside(kept), 1.0, 44100);

    const CliRun best = Cli({QStringLiteral("--delete-source"), QStringLiteral("--tags"),
                             QStringLiteral("best-effort"), Q(gone)},
                            BoundMs);
    EXPECT_EQ(best.exitCode, 0) << best.err;
    EXPECT_TRUE(Contains(best.err, "zota-cli: warning: " + gone)) << best.err;
    EXPECT_FALSE(fs::exists(gone));
    ExpectLasts(Mp3Beside(gone), 1.0, 44100);
}

struct GoodSource {
    const char* file;
    int format;
    int rate;
    int channels;
    double seconds;
    double frequency;
};

// Folders pass over what libsndfile cannot open, and over FIFOs: the sources
// that fail are the ones that look like audio.
TEST_F(DataSafety, MixedFolderDeletesExactlyTheEncodedSources)
{
    const GoodSource goods[] = {
        {"g1.wav", Wav16, 44100, 2, 0.8, 440},
        {"g2.flac", Flac16, 48000, 1, 1.3, 660},
        {"g3.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 32000, 2, 0.35, 550},
        {"g4.flac", Flac16, 44100, 2, 2.1, 880},
        {"g5.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 0.6, 330},
    };
    for (const GoodSource& g : goods)
        Write(std::string("mix/") + g.file, g.format, g.rate, g.channels, g.seconds, g.frequency);
    const std::pair<Hostile, const char*> bads[] = {
        {Hostile::EmptyFlac, "empty.flac"}, {Hostile::DamagedFlac, "damaged.flac"},
        {Hostile::NotAudio, "x.wav"},       {Hostile::CorruptWav, "corrupt.wav"},
        {Hostile::Fifo, "fifo.wav"},        {Hostile::OutputIsFolder, "song.wav"},
    };
    for (const auto& [kind, file] : bads)
        Make(kind, Path(std::string("mix/") + file));

    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("-j"),
                            QStringLiteral("2"), Q(Path("mix"))},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Summary summary = ReadSummary(run);
    EXPECT_TRUE(summary.found) << run.out << run.err;
    EXPECT_EQ(summary.encoded, 5) << run.err;
    // A .wav that is not audio, or is corrupt, was passed over in silence: it fails, named.
    EXPECT_EQ(summary.failed, 5) << run.err; // empty, damaged, song, x, corrupt

    for (const GoodSource& g : goods) {
        const std::string source = Path(std::string("mix/") + g.file);
        EXPECT_FALSE(fs::exists(source)) << source;
        ExpectLasts(Mp3Beside(source), g.seconds, g.rate);
        const DecodedAudio mp3 = DecodeAudio(Mp3Beside(source));
        EXPECT_EQ(mp3.sampleRate, g.rate) << source;
        EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), g.frequency,
                    g.frequency * 0.02)
            << source;
    }
    for (const auto& [kind, file] : bads) {
        const std::string source = Path(std::string("mix/") + file);
        const bool scanned = kind != Hostile::Fifo; // a pipe is never opened by a scan
        EXPECT_EQ(Contains(run.err, source), scanned) << run.err;
        EXPECT_TRUE(kind == Hostile::Fifo ? IsFifo(source) : fs::is_regular_file(source)) << source;
        if (kind == Hostile::OutputIsFolder) {
            EXPECT_TRUE(fs::is_directory(Mp3Beside(source)));
        } else {
            EXPECT_FALSE(fs::exists(Mp3Beside(source))) << source;
        }
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

class DataSafetyClash : public DataSafety {
protected:
    // a.wav (0.6 s, 440 Hz) and a.flac (1.1 s, 880 Hz) share the MP3 name a.mp3.
    void MakeTwins()
    {
        Write("twins/a.wav", Wav16, 44100, 2, 0.6, 440);
        Write("twins/a.flac", Flac16, 44100, 2, 1.1, 880);
    }

    static void ExpectReported(const std::string& text, const std::string& first,
                               const std::string& second)
    {
        bool named = false;
        std::string::size_type line = 0;
        // One line names both sources.
        while (!named && line < text.size()) {
            const auto end = text.find('\n', line);
            const std::string one = text.substr(line, end - line);
            named = Contains(one, first) && Contains(one, second);
            line = end == std::string::npos ? text.size() : end + 1;
        }
        EXPECT_TRUE(named) << "no line names " << first << " and " << second << ":\n" << text;
    }
};

TEST_F(DataSafetyClash, TwoSourcesWithOneMp3NameMakeOneMp3)
{
    MakeTwins();
    const CliRun run = Cli({QStringLiteral("-j"), QStringLiteral("2"), Q(Path("twins"))}, BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ExpectReported(run.err, Path("twins/a.wav"), Path("twins/a.flac"));

    const DecodedAudio mp3 = DecodeAudio(Path("twins/a.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    const double frequency = DominantFrequency(mp3.Channel(0), mp3.sampleRate);
    const bool isWav = std::abs(frequency - 440) < 9;
    const bool isFlac = std::abs(frequency - 880) < 18;
    ASSERT_TRUE(isWav || isFlac) << frequency;
    ExpectLasts(Path("twins/a.mp3"), isWav ? 0.6 : 1.1, 44100);
    EXPECT_TRUE(fs::exists(Path("twins/a.wav")));
    EXPECT_TRUE(fs::exists(Path("twins/a.flac")));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A source queued twice was deleted after its first encode while both wrote one MP3.
TEST_F(DataSafetyClash, OneSourceNamedTwiceIsEncodedOnceAndKept)
{
    const std::string source = Tone("in/twice.wav", 0.7, 2, 440);
    const std::string before = Contents(source);
    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("-j"),
                            QStringLiteral("2"), Q(source), Q(source)},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, source + ": not encoded")) << run.err;
    ASSERT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(source), before);
    ExpectLasts(Path("in/twice.mp3"), 0.7, 44100);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(DataSafetyClash, SameNameFromTwoFoldersIntoOneOutputFolder)
{
    const std::string first = Tone("one/01.wav", 0.5, 2, 440);
    const std::string second = Tone("two/01.wav", 0.9, 2, 880);
    const CliRun run = Cli({QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-o"),
                            Q(Path("out")), Q(Path("one")), Q(Path("two"))},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ExpectReported(run.err, first, second);
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1);
    // The earlier job keeps its output.
    ExpectLasts(Path("out/01.mp3"), 0.5, 44100);
    const DecodedAudio mp3 = DecodeAudio(Path("out/01.mp3"));
    EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 440, 9);
}

TEST_F(DataSafetyClash, DryRunShowsTheClashAndWritesNothing)
{
    MakeTwins();
    const CliRun run = Cli({QStringLiteral("--dry-run"), QStringLiteral("-j"), QStringLiteral("2"),
                            Q(Path("twins"))},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.out, "  clash: ")) << run.out;
    ExpectReported(run.out, Path("twins/a.wav"), Path("twins/a.flac"));
    EXPECT_FALSE(fs::exists(Path("twins/a.mp3")));
}

struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class Stop : public DataSafety, public ::testing::WithParamInterface<StopCase> {};

// Files a stop kept from starting were counted nowhere in the summary.
TEST_P(Stop, CountsEveryFileAndDeletesOnlyCompleteSources)
{
    constexpr int Files = 200;
    const std::string one = Tone("one.wav", 1.0, 2, 440);
    fs::create_directories(Path("many"));
    std::vector<std::string> sources;
    for (int i = 0; i < Files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%03d.wav", i);
        sources.push_back(Path(name));
        fs::copy_file(one, sources.back());
    }
    const auto mp3Count = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(Path("many")))
            count += entry.path().extension() == ".mp3" ? 1 : 0;
        return count;
    };

    QProcess process;
    Start(process, {QStringLiteral("--delete-source"), QStringLiteral("-j"), QStringLiteral("2"),
                    Q(Path("many"))});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // A fast machine could finish before 0.9 s: stop once a fifth is done.
    while (clock.elapsed() < 900 && mp3Count() < Files / 5 &&
           process.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before the stop";
    ASSERT_EQ(::kill(pid_t(process.processId()), GetParam().signal), 0);
    const CliRun run = Finish(process, BoundMs);

    // Ended with 1, so a shell loop around zota-cli needed one Ctrl+C per file.
    EXPECT_EQ(run.exitCode, 128 + GetParam().signal) << run.err;
    const Summary summary = ReadSummary(run);
    ASSERT_TRUE(summary.found) << run.out << run.err;
    EXPECT_EQ(summary.failed, 0) << run.err;
    EXPECT_GT(summary.stopped, 0);
    EXPECT_EQ(summary.encoded + summary.failed + summary.stopped, Files) << run.out;

    int complete = 0;
    for (const std::string& source : sources) {
        const std::string mp3 = Mp3Beside(source);
        const bool encoded = Contains(run.out, "encoded " + source + " -> " + mp3);
        complete += encoded ? 1 : 0;
        // Only a complete encode deletes its source; one finished as the stop
        // came keeps it, and says so.
        if (!encoded) {
            EXPECT_TRUE(fs::exists(source)) << source;
        } else if (fs::exists(source)) {
            EXPECT_TRUE(Contains(run.err, "the run was stopped before " + source + " was deleted; it is kept"))
                << source << run.err;
        }
        if (!fs::exists(mp3)) {
            EXPECT_FALSE(encoded) << source;
            continue;
        }
        const DecodedAudio decoded = DecodeAudio(mp3);
        ASSERT_TRUE(decoded.ok && decoded.frames > 0) << mp3 << ": " << decoded.error;
        // No partial MP3: a running file that finished as the stop came is whole.
        ExpectLasts(mp3, 1.0, 44100);
    }
    EXPECT_EQ(complete, summary.encoded);
    // At most the two running files leave an MP3 the stop made them not count.
    EXPECT_LE(mp3Count(), summary.encoded + 2);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(DataSafety, Stop,
                         ::testing::Values(StopCase{"Interrupt", SIGINT},
                                           StopCase{"Terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// zota-cli as a child whose standard output is a pipe that the test holds,
// to read it line by line and to close it; standard error goes to a file.
class PipedCli {
public:
    PipedCli(const std::string& folder, const std::string& config,
             const std::vector<std::string>& args, std::string errPath)
        : errPath_(std::move(errPath))
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("XDG_CONFIG_HOME=", 0) != 0)
                env.emplace_back(*entry);
        env.push_back("XDG_CONFIG_HOME=" + config);
        std::vector<std::string> argStrings{ZOTA_CLI_PATH};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (err < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
                ::dup2(err, STDERR_FILENO) < 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }

    ~PipedCli()
    {
        CloseOutput();
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    PipedCli(const PipedCli&) = delete;
    PipedCli& operator=(const PipedCli&) = delete;

    bool Started() const { return pid_ > 0 && out_ >= 0; }

    // The next line of standard output without its newline; "" at its end,
    // or when none comes within the bound.
    std::string ReadLine()
    {
        size_t end = buffer_.find('\n');
        while (end == std::string::npos && Fill())
            end = buffer_.find('\n');
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
        return line;
    }

    // Everything up to the end of standard output.
    std::string ReadRest()
    {
        while (Fill()) {
        }
        return std::exchange(buffer_, {});
    }

    void CloseOutput()
    {
        if (out_ >= 0)
            ::close(std::exchange(out_, -1));
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status; -1 when a signal ended it or it still ran after the bound.
    int Wait()
    {
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        while (clock.elapsed() < BoundMs) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            QThread::msleep(10);
        }
        ADD_FAILURE() << "zota-cli still running after " << BoundMs << " ms";
        return -1;
    }

    std::string Errors() const { return Contents(errPath_); }

private:
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Reads what standard output holds; false at its end or after the bound.
    bool Fill()
    {
        if (out_ < 0)
            return false;
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, BoundMs) != 1)
            return false;
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffer_.append(chunk, size_t(got));
        return true;
    }

    std::string errPath_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

struct EarlyEndCase {
    const char* name;
    bool json;
    bool closeOutput; // else signal after the first line
    int status;       // 128 + the signal that ends it
    int signal = SIGHUP;
};

void PrintTo(const EarlyEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class EarlyEnd : public DataSafety, public ::testing::WithParamInterface<EarlyEndCase> {};

// A closed standard output (| head -1) ended zota-cli by SIGPIPE, and SIGHUP
// ended it outright: both left the running files' temporary files behind.
TEST_P(EarlyEnd, StopsLeavingNoTemporaryFileNoPartialMp3AndTheSourcesAsTheyWere)
{
    const EarlyEndCase& c = GetParam();
    constexpr int Files = 8;
    // The first file is short and the rest long: the signal that follows the
    // first file's line finds the second still running. With files alike, both
    // could end before the signal came and nothing was left to stop.
    constexpr double ShortSeconds = 2;
    constexpr double Seconds = 120;
    const std::string made = Write("long.wav", Wav16, 44100, 1, Seconds, 440);
    const std::string bytes = Contents(made);
    const std::string shortMade = Write("short.wav", Wav16, 44100, 1, ShortSeconds, 440);
    std::vector<std::string> sources;
    fs::create_directories(Path("many"));
    for (int i = 0; i < Files; ++i) {
        sources.push_back(Path("many/" + std::to_string(i) + ".wav"));
        fs::copy_file(i == 0 ? shortMade : made, sources.back());
    }
    std::vector<std::string> args{"-j2", Path("many")};
    if (c.json)
        args.insert(args.begin(), "--json");

    PipedCli cli(dir_.path().toStdString(), Path("config"), args, Path("stderr.txt"));
    ASSERT_TRUE(cli.Started());
    const std::string first = cli.ReadLine();
    ASSERT_FALSE(first.empty()) << cli.Errors();
    std::string rest;
    if (c.closeOutput) {
        cli.CloseOutput();
    } else {
        cli.Signal(c.signal);
        rest = cli.ReadRest();
    }
    EXPECT_EQ(cli.Wait(), c.status) << cli.Errors();
    const std::string errors = cli.Errors();
    if (c.closeOutput)
        EXPECT_TRUE(Contains(errors, "standard output closed")) << errors;
    else
        EXPECT_TRUE(Contains(rest, c.json ? "\"verdict\":\"stopped\"" : " stopped"))
            << first << "\n" << rest << errors;

    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    int mp3s = 0;
    for (const std::string& source : sources) {
        const bool first = source == sources.front();
        EXPECT_EQ(Contents(source), first ? Contents(shortMade) : bytes) << source;
        if (!fs::exists(Mp3Beside(source)))
            continue;
        ++mp3s;
        ExpectLasts(Mp3Beside(source), first ? ShortSeconds : Seconds, 44100);
    }
    EXPECT_GT(mp3s, 0);
    EXPECT_LT(mp3s, Files) << "the stop started no new file";
}

INSTANTIATE_TEST_SUITE_P(
    DataSafety, EarlyEnd,
    ::testing::Values(EarlyEndCase{"ClosedOutputJson", true, true, 128 + SIGPIPE},
                      EarlyEndCase{"ClosedOutputText", false, true, 128 + SIGPIPE},
                      EarlyEndCase{"HangUp", false, false, 128 + SIGHUP},
                      // Ctrl+C and SIGTERM ended it with 1, unlike every other stop.
                      EarlyEndCase{"Interrupt", false, false, 128 + SIGINT, SIGINT},
                      EarlyEndCase{"Terminate", true, false, 128 + SIGTERM, SIGTERM}),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

// Opening a FIFO without a writer blocked the run for ever.
TEST_F(DataSafety, FifoAmongGoodFilesEndsInBoundedTime)
{
    const std::string first = Tone("in/first.wav", 0.5, 2, 440);
    const std::string fifo = Path("in/pipe.wav");
    Make(Hostile::Fifo, fifo);
    const std::string last = Tone("in/last.wav", 0.5, 2, 660);
    const CliRun run = Cli({QStringLiteral("-j"), QStringLiteral("2"), Q(first), Q(fifo), Q(last)},
                           BoundMs);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, fifo)) << run.err;
    for (const std::string& source : {first, last})
        ExpectLasts(Mp3Beside(source), 0.5, 44100);
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_FALSE(fs::exists(Mp3Beside(fifo)));
}

// A SIGKILLed run (a farm's node lost, a task pre-empted past its grace)
// left its hidden temporary file for ever. The next run that writes that
// output removes it; a temporary that a writer still holds, and one of an
// output this run does not write, stay.
TEST_F(DataSafety, AKilledRunsTemporaryGoesWithTheNextRunThatWritesItsMp3)
{
    const std::string song = Write("kill/song.wav", Wav16, 44100, 1, 60, 440);
    const std::string held = Tone("kill/held.wav", 0.5, 1, 660);
    const std::string songBytes = Contents(song);
    const auto temporaries = [&](const std::string& mp3) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(Path("kill")))
            if (entry.path().filename().string().rfind("." + mp3 + ".zota-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    };
    {
        PipedCli cli(dir_.path().toStdString(), Path("config"), {"-j1", song}, Path("stderr.txt"));
        ASSERT_TRUE(cli.Started());
        QElapsedTimer clock;
        clock.start();
        while (temporaries("song.mp3").empty() && clock.elapsed() < BoundMs)
            QThread::msleep(5);
        cli.Signal(SIGKILL);
        EXPECT_EQ(cli.Wait(), -1);
    }
    ASSERT_EQ(temporaries("song.mp3").size(), 1u) << "the killed run left no temporary file to test with";
    ASSERT_FALSE(fs::exists(Mp3Beside(song)));

    // A writer at work on held.mp3 (this test holds its lock), and a stranger's.
    const std::string heldTemporary = Path("kill/.held.mp3.zota-HELDXX");
    Store(heldTemporary, "being written");
    const int lock = ::open(heldTemporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string stranger = Path("kill/.other.mp3.zota-OTHERX");
    Store(stranger, "not this run's");

    const CliRun run = Cli({QStringLiteral("-j1"), Q(song), Q(held)}, BoundMs * 3);
    ::close(lock);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectLasts(Mp3Beside(song), 60, 44100);
    ExpectLasts(Mp3Beside(held), 0.5, 44100);
    EXPECT_EQ(Contents(song), songBytes);
    EXPECT_EQ(temporaries("song.mp3"), std::vector<std::string>{});
    EXPECT_EQ(temporaries("held.mp3"), std::vector<std::string>{heldTemporary});
    EXPECT_EQ(Contents(heldTemporary), "being written");
    EXPECT_EQ(Contents(stranger), "not this run's");
}

} // namespace
