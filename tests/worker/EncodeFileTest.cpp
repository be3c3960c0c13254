/*
 * Runs EncodeFile on audio written into a fresh temporary folder and checks the returned
 * EncodeResult, the files left on disk and, in several tests, how often a question was asked. The
 * fixture answers each question Yes and counts it, so a run never waits for a user. Generated 440
 * Hz tones serve as sources, and finished MP3s are decoded or scanned instead of being compared
 * with stored bytes. The last test needs no fixture, since it checks the path helpers on plain
 * strings.
 */
#include "EncodeFile.h"

#include "Debug.h"
#include "Exception.h"
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

class EncodeFileTest : public ::testing::Test {
protected:
    // The log directory and the question handler are settings outside the fixture, so they are set
    // again before each test; one test reads zota.log back from this folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
        SetQuestionHandler([this](const std::string&, const std::string&) {
            ++questions_;
            return true;
        });
    }
    // The handler captures this, so it has to go before the fixture does; a later question would
    // otherwise count into a destroyed object.
    void TearDown() override { SetQuestionHandler({}); }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // A failed write is only an EXPECT here, because the ASSERT macros return without a value and
    // cannot be used in a function that returns a string.
    std::string Tone(const std::string& name, double seconds = 1.0, int channels = 2)
    {
        const std::string path = Path(name);
        EXPECT_TRUE(WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, seconds, 440));
        return path;
    }

    static EncodeJob Job(const std::string& source, const std::string& output, bool deleteSource = false)
    {
        return {source, output, DefaultEncoderConfig(), deleteSource};
    }

    // A file that cannot be opened gives an empty string, the same as an empty file, so callers
    // that compare contents must first rule that out.
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    QTemporaryDir dir_;
    int questions_ = 0;
};

TEST_F(EncodeFileTest, CompleteEncodeDeletesTheSourceOnlyWhenAsked)
{
    // The tone is written anew in each round. The second round also finds song.mp3 left by the
    // first, so the count of 0 below shows that replacing it asks nothing.
    for (const bool deleteSource : {false, true}) {
        const std::string source = Tone("song.wav");
        const std::string output = ResultPathFor(source);
        ASSERT_EQ(EncodeFile(Job(source, output, deleteSource), {}, {}), EncodeResult::Complete);
        const DecodedAudio mp3 = DecodeAudio(output);
        ASSERT_TRUE(mp3.ok) << mp3.error;
        // At 44.1 kHz, 0.05 s is 2205 samples, just under two MP3 frames of 1152, which leaves
        // room for the encoder's delay and the padding of the last frame.
        EXPECT_NEAR(mp3.Seconds(), 1.0, 0.05);
        EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 440, 5);
        EXPECT_EQ(fs::exists(source), !deleteSource);
    }
    EXPECT_EQ(questions_, 0);
}

TEST_F(EncodeFileTest, StopKeepsTheSourceAndAShorterValidMp3)
{
    const std::string source = Tone("long.wav", 30.0);
    const std::string output = Path("long.mp3");
    int reports = 0;
    // Asks for a stop at the first report only; from the second report on, this sets stop back to
    // false.
    const auto progress = [&](uint32_t, uint32_t, int, int, bool& stop) { stop = ++reports == 1; };
    bool stopped = false;
    EXPECT_EQ(EncodeFile(Job(source, output, true),
                         [&](uint32_t p, uint32_t t, int i, int o, bool& stop) {
                             progress(p, t, i, o, stop);
                             // Latches the request, so that the last callback keeps answering true
                             // even if further reports clear stop.
                             stopped = stopped || stop;
                         },
                         [&] { return stopped; }),
              EncodeResult::Incomplete);
    EXPECT_TRUE(fs::exists(source));
    const DecodedAudio mp3 = DecodeAudio(output);
    ASSERT_TRUE(mp3.ok) << mp3.error;
    // The bounds are wide because the exact stopping point is not fixed: some audio must be there,
    // but clearly less than the 30 seconds of the source.
    EXPECT_GT(mp3.Seconds(), 0.5);
    EXPECT_LT(mp3.Seconds(), 29.0);
}

TEST_F(EncodeFileTest, RefusedConfigurationKeepsSourceAndLeavesEmptyOutput)
{
    const std::string source = Tone("rate0.wav");
    EncodeJob job = Job(source, Path("rate0.mp3"), true);
    job.config.dwSampleRate = 0;
    EXPECT_EQ(EncodeFile(job, {}, {}), EncodeResult::Incomplete);
    EXPECT_TRUE(fs::exists(source));
    // file_size throws for a missing file, so this also requires that the output exists.
    EXPECT_EQ(fs::file_size(job.output), 0u);
    EXPECT_EQ(questions_, 0);
}

// An .mp3 source gets its own path as output: encoding it used to truncate it.
TEST_F(EncodeFileTest, OutputThatNamesTheSourceIsRefusedBeforeAnythingIsTouched)
{
    const std::string wav = Tone("first.wav");
    const std::string mp3 = Path("first.mp3");
    ASSERT_EQ(EncodeFile(Job(wav, mp3), {}, {}), EncodeResult::Complete);
    const std::string before = Contents(mp3);
    // Without this, a missing MP3 would read as empty before and after, and the comparisons below
    // would pass while proving nothing.
    ASSERT_FALSE(before.empty());

    // deleteSource is true, so the unchanged contents also show that a skipped job does not delete
    // its source.
    EXPECT_EQ(EncodeFile(Job(mp3, ResultPathFor(mp3), true), {}, {}), EncodeResult::Skipped);
    EXPECT_EQ(Contents(mp3), before);
    EXPECT_EQ(questions_, 1);
    // The same file reached through another spelling of its path.
    EXPECT_EQ(EncodeFile(Job(mp3, Path("./first.mp3"), true), {}, {}), EncodeResult::Skipped);
    EXPECT_EQ(Contents(mp3), before);
}

TEST_F(EncodeFileTest, OneMissingFolderLevelIsCreatedTwoAreAnError)
{
    const std::string source = Tone("a.wav");
    // Only "new" is missing here, while "x/y" below lacks two levels and ends in an exception
    // instead of an EncodeResult.
    EXPECT_EQ(EncodeFile(Job(source, Path("new/a.mp3")), {}, {}), EncodeResult::Complete);
    EXPECT_TRUE(fs::exists(Path("new/a.mp3")));
    EXPECT_THROW(EncodeFile(Job(source, Path("x/y/a.mp3"), true), {}, {}), EInOutError);
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(EncodeFileTest, UnreadableSourceIsReportedAndLeavesAnEmptyOutput)
{
    const std::string text = Path("notes.wav");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before EncodeFile opens it.
    std::ofstream(text) << "not audio at all";
    EXPECT_EQ(EncodeFile(Job(text, Path("notes.mp3"), true), {}, {}), EncodeResult::Skipped);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(fs::exists(text));
    EXPECT_EQ(fs::file_size(Path("notes.mp3")), 0u);
    const std::string log = Contents(Path("zota.log"));
    EXPECT_NE(log.find("notes.wav"), std::string::npos) << log;
}

TEST_F(EncodeFileTest, OutputThatCannotBeCreatedIsReported)
{
    // A plain file where the output folder should be: refused even for root.
    const std::string source = Tone("ro.wav");
    std::ofstream(Path("blocker")) << "x";
    EXPECT_EQ(EncodeFile(Job(source, Path("blocker/ro.mp3"), true), {}, {}), EncodeResult::Skipped);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(EncodeFileTest, WriteFailureRaisesAndKeepsTheSource)
{
    const std::string source = Tone("full.wav", 3.0);
    // On Linux /dev/full can be opened, but writing to it fails with "no space left", so the
    // failure comes during the encode and not at creation.
    EXPECT_THROW(EncodeFile(Job(source, "/dev/full", true), {}, {}), Exception);
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(EncodeFileTest, VbrOutputGetsAHeaderWithTheFinalFrameCount)
{
    const std::string source = Tone("vbr.wav", 2.0);
    EncodeJob job = Job(source, Path("vbr.mp3"));
    job.config.bEnableVBR = job.config.bWriteVBRHeader = -1;
    job.config.nVBRQuality = 4;
    ASSERT_EQ(EncodeFile(job, {}, {}), EncodeResult::Complete);
    const Mp3Scan scan = ScanMp3(job.output);
    ASSERT_TRUE(scan.ok);
    ASSERT_TRUE(scan.hasTag);
    // Checked with ASSERT because the line below dereferences the optional.
    ASSERT_TRUE(scan.tagFrames.has_value());
    // The scan counts the frame that carries the header, while the header counts only the audio
    // frames: 78 scanned frames must go with a stored count of 77.
    EXPECT_EQ(static_cast<int>(*scan.tagFrames), scan.frames - 1);
}

TEST(ResultPath, ReplacesTheExtensionOfTheNameOnly)
{
    EXPECT_EQ(ResultPathFor("/music/song.WAV"), "/music/song.mp3");
    // The dot in the folder name must not be taken for the start of an extension.
    EXPECT_EQ(ResultPathFor("/a.b/noext"), "/a.b/noext.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.wav.wav"), "/x/a.wav.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.flac", "/out"), "/out/a.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.flac", "/out/"), "/out/a.mp3");
    EXPECT_TRUE(IsWmaPath("/x/A.WMA"));
    EXPECT_FALSE(IsWmaPath("/x/a.wmav"));
}

} // namespace
