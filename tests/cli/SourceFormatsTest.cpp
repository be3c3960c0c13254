// Every kind of file a music library holds, encoded by FFmpeg's encoders in the
// test and read through zota-cli: lengths, tones, a 5.1 centre channel, and
// damaged, cut and foreign files that must fail without touching anything.
#include "CliFixture.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int Mp3FrameSamples = 1152;

// Files in a folder and below it.
int FilesIn(const std::string& folder)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        count += entry.is_regular_file();
    return count;
}

class SourceFormatsTest : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // The staging's temporary files go where the test can see them.
        fs::create_directories(Path("tmp"));
        previousTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", Path("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        if (previousTmp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTmp_.c_str(), 1);
    }

    std::string Encoded(const EncodedFixture& fixture, double seconds, double hz = 1000)
    {
        const std::string path = Path("in/" + fixture.name + "." + fixture.extension);
        const EncodeOutcome made = WriteEncodedAudio(path, fixture.kind, seconds, hz);
        EXPECT_TRUE(made.ok) << fixture.name << ": " << made.error;
        return path;
    }

    // A run that must fail for source: named, kept as it was, no MP3, no temporary file.
    void ExpectRefused(const std::string& source, const std::string& what)
    {
        const std::string before = Contents(source);
        const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--flat"),
                                QStringLiteral("-o"), Q(Path("out")), Q(source)});
        EXPECT_GT(run.exitCode, 0) << what;
        EXPECT_NE((run.out + run.err).find(fs::path(source).filename().string()), std::string::npos)
            << what << ": the failure names the file\n"
            << run.out << run.err;
        EXPECT_TRUE(Contents(source) == before) << what << ": the source is unchanged";
        EXPECT_EQ(FilesIn(Path("out")), 0) << what;
        EXPECT_EQ(FilesIn(Path("tmp")), 0) << what;
        fs::remove_all(Path("out"));
    }

    std::string previousTmp_;
};

// Each kind decodes through zota-cli to the source's own decoded length within
// one MP3 frame and keeps its tone; the centre-only 5.1 is heard on both sides.
TEST_F(SourceFormatsTest, EveryKindEncodesToItsDecodedLength)
{
    for (const EncodedFixture& fixture : StandardEncodedFixtures()) {
        if (fixture.decoder.empty())
            continue;
        SCOPED_TRACE(fixture.name);
        const std::string source = Encoded(fixture, 3.0);
        const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("-o"), Q(Path("out")),
                                QStringLiteral("--no-tags"), Q(source)});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const DecodedAudio original = DecodeAudio(source);
        const DecodedAudio mp3 = DecodeAudio(Path("out/" + fixture.name + ".mp3"));
        ASSERT_TRUE(original.ok && mp3.ok) << original.error << mp3.error;
        ASSERT_EQ(mp3.sampleRate, original.sampleRate);
        EXPECT_NEAR(double(mp3.frames), double(original.frames), Mp3FrameSamples);
        ASSERT_EQ(mp3.channels, 2);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(DominantFrequency(mp3.Channel(channel), mp3.sampleRate), 1000, 5);
            // The 5.1 tone sits in the centre alone: a two-channel cut would be silent.
            EXPECT_GT(Rms(mp3.Channel(channel)), 0.05);
        }
        EXPECT_EQ(FilesIn(Path("tmp")), 0);
    }
}

// Tags of MP4 (with its cover), APE (WavPack) and Matroska arrive in the MP3.
TEST_F(SourceFormatsTest, TagsAndCoverArriveInTheMp3)
{
    const std::map<std::string, std::string> metadata{{"title", "Заглавие"}, {"artist", "Someone"},
                                                      {"album", "First"}, {"track", "3"}};
    for (const char* name : {"AacM4a", "WavPack", "FlacMka"}) {
        SCOPED_TRACE(name);
        const EncodedFixture& fixture = EncodedFixtureNamed(name);
        const bool cover = fixture.extension == "m4a";
        const std::string source = Path("in/" + fixture.name + "." + fixture.extension);
        const EncodeOutcome made =
            WriteEncodedAudio(source, fixture.kind, 1.0, 1000, metadata, cover ? TinyJpeg() : std::string());
        ASSERT_TRUE(made.ok) << made.error;
        const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("-o"), Q(Path("out")), Q(source)});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string mp3 = Path("out/" + fixture.name + ".mp3");
        TagLib::MPEG::File file(mp3.c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title().to8Bit(true), "Заглавие");
        EXPECT_EQ(tag->artist().to8Bit(true), "Someone");
        EXPECT_EQ(tag->album().to8Bit(true), "First");
        EXPECT_EQ(tag->track(), 3u);
        EXPECT_EQ(tag->frameList("APIC").size(), cover ? 1u : 0u);
        EXPECT_TRUE(DecodeAudio(mp3).ok);
    }
}

// The MP2 that libsndfile announces as 7.01 s and decodes to 7.00 s used to
// fail as "the audio ends after 7.00 s of the 7.01 s its header announces".
// A bare MP2 stream declares no length, so nothing tells it from one cut
// between two frames: it is encoded, and its source is kept, saying why.
TEST_F(SourceFormatsTest, MpegAudioOfAnEstimatedLengthIsComplete)
{
    const std::string source = Encoded(EncodedFixtureNamed("Mp2"), 7.006);
    const CliRun run = Cli({QStringLiteral("--flat"), QStringLiteral("-o"), Q(Path("out")),
                            QStringLiteral("--delete-source"), Q(source)});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const DecodedAudio mp3 = DecodeAudio(Path("out/Mp2.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(mp3.Seconds(), 7.006, 0.06);
    EXPECT_TRUE(fs::exists(source));
    EXPECT_NE(run.err.find("declares no length"), std::string::npos) << run.err;
}

// Cut in half, random bytes under the kind's extension, a film without sound:
// each fails naming the file and leaves everything as it was.
TEST_F(SourceFormatsTest, DamagedAndForeignFilesFailAndKeepTheSource)
{
    std::mt19937 random(7);
    for (const EncodedFixture& fixture : StandardEncodedFixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string source = Encoded(fixture, 3.0);
        if (fixture.decoder.empty()) {
            ExpectRefused(source, "no audio stream");
            continue;
        }
        // A few bytes past the half: a raw stream of equal frames cut exactly
        // between two of them is a whole, shorter stream.
        fs::resize_file(source, fs::file_size(source) / 2 + 7);
        ExpectRefused(source, "cut in half");

        std::string noise(64 * 1024, '\0');
        for (char& byte : noise)
            byte = char(random());
        std::ofstream(source, std::ios::binary | std::ios::trunc) << noise;
        ExpectRefused(source, "random bytes");
    }
}

// A damaged Matroska block: FFmpeg skips it, logging an error that once
// nobody acted on (1.3 s missing, reported encoded, source deleted). Its
// words are the failure's, and the library's messages go to zota.log,
// escaped and naming the file, never raw to standard error.
TEST_F(SourceFormatsTest, ADemuxersLoggedErrorFailsTheFileAndReachesTheLog)
{
    // Long enough for several clusters (FFmpeg starts one every 5 s).
    const std::string source = Encoded(EncodedFixtureNamed("PcmMka"), 12.0);
    std::string bytes = Contents(source);
    // The second cluster: its ID, size and time code.
    const std::string id = "\x1F\x43\xB6\x75";
    const size_t cluster = bytes.find(id, bytes.find(id) + 4);
    ASSERT_NE(cluster, std::string::npos);
    for (size_t i = cluster; i < cluster + 12; ++i)
        bytes[i] = char(bytes[i] ^ 0xA5);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
    // The log goes into the settings' data folder.
    StoreSettings("Default=" + Path("data") + "\n");
    fs::create_directories(Path("data"));

    const CliRun run = Cli({QStringLiteral("--delete-source"), QStringLiteral("--flat"),
                            QStringLiteral("-o"), Q(Path("out")), Q(source)});
    EXPECT_GT(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(source));
    EXPECT_NE(run.err.find("PcmMka.mka: the audio is damaged"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[matroska"), std::string::npos) << "raw library output\n" << run.err;
    const std::string log = Contents(Path("data/zota.log"));
    EXPECT_NE(log.find("PcmMka.mka: FFmpeg: "), std::string::npos) << log;
}

// A file whose contents name another file (an FFmpeg concat list under an
// audio extension) is never read through to that file.
TEST_F(SourceFormatsTest, FileNamingAnotherFileIsNotFollowed)
{
    Tone("in/other.wav", 3.0);
    const std::string list = Path("in/list.mka");
    std::ofstream(list) << "ffconcat version 1.0\nfile 'other.wav'\n";
    ExpectRefused(list, "a concat list");
}

} // namespace
