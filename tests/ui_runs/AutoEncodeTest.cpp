// Files queued through ZOTA_AUTOENCODE_FILES and encoded at the first show.
#include "RunFixture.h"

#include "JobItem.h"

#include <QFile>
#include <QTreeWidget>

#include <sndfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

namespace {
// The tests put a list of paths into an environment variable and then open the window, which
// queues and encodes them without any start action. The variable must therefore be set before
// OpenRecordingWindow, and the row count is read before WaitForRunEnd lets the run finish. Results
// are judged by the tone ToneOf finds in the MP3s of the work folder and by the state left in the
// window. The variable belongs to the whole process, so each test's teardown removes it.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

class AutoEncodeTest : public RunTest {
protected:
    // Without the unset, a later test in the same process would start a run just by opening its
    // window.
    void TearDown() override
    {
        qunsetenv("ZOTA_AUTOENCODE_FILES");
        RunTest::TearDown();
    }
    static void SetFiles(const std::string& text) { qputenv("ZOTA_AUTOENCODE_FILES", text.c_str()); }
};

struct LineCase {
    const char* name;
    const char* separators[2]; // after the first and the second file
    int items;
    // googletest finds this overload by argument lookup and prints the case name in failures
    // instead of the struct's raw bytes.
    friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class AutoEncodeLines : public AutoEncodeTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AutoEncodeLines, EachLineIsQueuedAndARunStartsAtFirstShow)
{
    const LineCase& c = GetParam();
    const std::string a = Tone("a.wav", Wav16, 44100, 2, 0.5, 440);
    const std::string b = Tone("b.wav", Wav16, 22050, 1, 0.5, 660);
    // For CrLfWithFinalBreak the text is a.wav, CR LF, b.wav, CR LF: two rows, so neither the
    // final break nor a CR LF pair may add an empty third one.
    SetFiles(a + c.separators[0] + b + c.separators[1]);

    auto window = OpenRecordingWindow();
    EXPECT_NE(window->Session().Worker(), nullptr);
    EXPECT_EQ(window->Jobs().JobCount(), c.items);
    ASSERT_TRUE(WaitForRunEnd(*window));
    // The list carries paths alone, so this rate has to come from b.wav itself; a.wav has 44100,
    // which would show a mix-up.
    EXPECT_EQ(RowNamed(*window, QStringLiteral("b.wav"))->text(BPSColumn), QStringLiteral("22050"));
    // The tolerances are about 3 percent: 13 of 440 Hz and 20 of 660 Hz.
    EXPECT_NEAR(ToneOf(Work("a.mp3")), 440, 13);
    EXPECT_NEAR(ToneOf(Work("b.mp3")), 660, 20);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, AutoEncodeLines,
                         ::testing::Values(LineCase{"Lf", {"\n", ""}, 2},
                                           LineCase{"CrLfWithFinalBreak", {"\r\n", "\r\n"}, 2},
                                           LineCase{"CrWithFinalBreak", {"\r", "\r"}, 2},
                                           LineCase{"EmptyLineBetween", {"\n\n", "\n"}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoEncodeTest, UnsetOrEmptyStartsNoRun)
{
    // Unset goes first, since the second pass leaves the variable defined but empty.
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "empty" : "unset");
        if (set)
            SetFiles("");
        auto window = OpenRecordingWindow();
        EXPECT_EQ(window->Session().Worker(), nullptr);
        EXPECT_EQ(window->Jobs().JobCount(), 0);
    }
}

TEST_F(AutoEncodeTest, MissingFileIsQueuedThenDropped)
{
    SetFiles(Work("gone.wav"));
    auto window = OpenRecordingWindow();
    EXPECT_EQ(window->Jobs().JobCount(), 0);
    // A run that lost its last row must still end by itself, and the dropped file leaves nothing
    // in the log.
    ASSERT_TRUE(WaitForRunEnd(*window));
    EXPECT_TRUE(LogText().isEmpty());
}

TEST_F(AutoEncodeTest, WmaLineTakesItsRateFromTheFile)
{
    // WmaCopy gives an empty path when WMA cannot be used, which skips the test instead of failing
    // it.
    const std::string wma = WmaCopy("v1_stereo_48000.wma");
    if (wma.empty())
        GTEST_SKIP() << "WMA support not available";
    SetFiles(wma);
    auto window = OpenRecordingWindow();
    ASSERT_TRUE(window->WmaSupported());
    ASSERT_EQ(window->Jobs().JobCount(), 1);
    EXPECT_EQ(window->Jobs().JobAt(0)->text(BPSColumn), QStringLiteral("48000"));
    ASSERT_TRUE(WaitForRunEnd(*window));
    int rate = 0;
    EXPECT_NEAR(ToneOf(Work("v1_stereo_48000.mp3"), nullptr, &rate), 440, 13);
    EXPECT_EQ(rate, 48000);
}

// The windowless start ended with status 0 whatever became of its files.
TEST_F(AutoEncodeTest, AFailedFileMarksTheAutomaticRunFailed)
{
    const std::string good = Tone("good.wav", Wav16, 44100, 2, 0.5, 440);
    const std::string bad = Work("bad.wav");
    {
        QFile file(QString::fromStdString(bad));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF but not really");
    }
    for (const bool withBad : {false, true}) {
        SCOPED_TRACE(withBad);
        SetFiles(withBad ? good + "\n" + bad : good);
        auto window = OpenRecordingWindow();
        ASSERT_TRUE(WaitForRunEnd(*window));
        EXPECT_EQ(window->AutoEncodeFailed(), withBad);
        EXPECT_NEAR(ToneOf(Work("good.mp3")), 440, 13);
    }
}

// Options > ReplayGain, stored as the other options are: the run writes each
// file's track gain.
TEST_F(AutoEncodeTest, StoredReplayGainOptionWritesTheTrackGain)
{
    for (const bool on : {false, true}) {
        WriteStore({{QStringLiteral("ReplayGain"), on ? QStringLiteral("1") : QStringLiteral("0")}});
        const std::string a = Tone("a.wav", Wav16, 44100, 2, 2.0, 440);
        SetFiles(a);
        auto window = OpenRecordingWindow();
        ASSERT_TRUE(WaitForRunEnd(*window));
        // The false skips reading the audio properties; the tag is all that is needed here.
        TagLib::MPEG::File mp3(Work("a.mp3").c_str(), false);
        const TagLib::PropertyMap properties = mp3.ID3v2Tag() ? mp3.ID3v2Tag()->properties() : TagLib::PropertyMap();
        EXPECT_EQ(properties.contains("REPLAYGAIN_TRACK_GAIN"), on);
        EXPECT_FALSE(properties.contains("REPLAYGAIN_ALBUM_GAIN")) << "the window writes the track gain only";
        window.reset();
        // The next pass must find a newly written MP3, not the tag left by this one.
        QFile::remove(QString::fromStdString(Work("a.mp3")));
    }
}
