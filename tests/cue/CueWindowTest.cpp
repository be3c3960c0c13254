// A cue sheet in the window: the file dialog, the folder scan and a path
// handed to the program each add one row per track, named after the track,
// and a run encodes every track to its own MP3 beside the sheet.
#include "CueImages.h"
#include "RunFixture.h"
#include "TestAudio.h"

#include "JobItem.h"
#include "Named.h"

#include <QAction>
#include <QDir>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Times are minutes:seconds:frames with 75 frames to a second, so track 2 starts at 00:01:40 =
// frame 115 and track 3 at 00:02:50 = frame 200. Track 2's INDEX 00 at frame 75 opens a pregap,
// which counts as the end of track 1.
const std::string Sheet = "PERFORMER \"Группа\"\nTITLE \"Disc\"\nFILE \"Disc.wav\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"Первая\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"二番目\"\n    INDEX 00 00:01:00\n    INDEX 01 00:01:40\n"
                          "  TRACK 03 AUDIO\n    TITLE \"Drei\"\n    INDEX 01 00:02:50\n";

// In sorted order, as RowCaptions returns them; the two-digit track number in front makes that the
// track order too.
const QStringList Captions = {QStringLiteral("01 Первая (Disc.cue)"), QStringLiteral("02 二番目 (Disc.cue)"),
                              QStringLiteral("03 Drei (Disc.cue)")};

// The sections add up to the sheet's times: 75 + 40 = 115 frames, then 85 more to 200. The last
// one ends 321 samples past a whole frame, so a track 3 cut to whole frames would come out short.
class CueWindowTest : public RunTest {
protected:
    // Track 1: 440 Hz and the pregap's 1000 Hz; 2: 660 Hz; 3: 880 Hz.
    std::string Album(const std::string& folder)
    {
        QDir().mkpath(QString::fromStdString(Work(folder)));
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(WriteImage(Work(folder + "/Disc.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                               {{440, 75 * CueFrame}, {1000, 40 * CueFrame}, {660, 85 * CueFrame},
                                {880, 80 * CueFrame + 321}}));
        EXPECT_TRUE(WriteBytes(Work(folder + "/Disc.cue"), Sheet));
        return Work(folder + "/Disc.cue");
    }

    // Sorted, so the comparisons do not depend on the order in which rows were added.
    static QStringList RowCaptions(const TZOTAMain& window)
    {
        QStringList captions;
        for (int i = 0; i < window.Jobs().JobCount(); ++i)
            captions << window.Jobs().JobAt(i)->text(NameColumn);
        captions.sort();
        return captions;
    }

    void ExpectTracksEncoded(const std::string& folder)
    {
        // Track 1 has 75 + 40 frames because the pregap goes to the track before it; track 3 has
        // no following index and runs to the end of the image.
        const struct {
            const char* mp3;
            uint64_t frames;
            double hz;
        } tracks[] = {{"01 Первая.mp3", 115 * CueFrame, 440},
                      {"02 二番目.mp3", 85 * CueFrame, 660},
                      {"03 Drei.mp3", 80 * CueFrame + 321, 880}};
        for (const auto& track : tracks) {
            const DecodedAudio decoded = DecodeAudio(Work(folder + "/" + track.mp3));
            ASSERT_TRUE(decoded.ok) << track.mp3 << ": " << decoded.error;
            // An exact count: a cut in the wrong place shows here even where the tone is still
            // right.
            EXPECT_EQ(uint64_t(decoded.frames), track.frames) << track.mp3;
            const std::vector<float> left = decoded.Channel(0);
            // 16,000 samples from a little way in. For track 1 they end well before the 1000 Hz
            // pregap, which starts one second in, and 15 Hz is far less than the 220 Hz between
            // the tracks' tones.
            EXPECT_NEAR(DominantFrequency({left.begin() + 1000, left.begin() + 17000}, 44100), track.hz, 15)
                << track.mp3;
        }
    }
};

TEST_F(CueWindowTest, TheDialogAddsARowPerTrackAndARunEncodesThem)
{
    const std::string sheet = Album("dialog");
    // The chooser holds the local path by reference and has to be set before AddFilesExecute asks
    // for it.
    TZOTAMain::SetFileChooser([&](QWidget*, const QString&, const QStringList&) {
        return QStringList{QString::fromStdString(sheet)};
    });
    auto window = OpenRecordingWindow();
    window->AddFilesExecute();
    // Fatal, since the lines below index rows 0 to 2.
    ASSERT_EQ(RowCaptions(*window), Captions);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->Jobs().JobAt(i)->text(BPSColumn), QStringLiteral("44100"));
    // Each row has its own settings, as any row.
    EXPECT_NE(window->Jobs().JobAt(0)->Config(), window->Jobs().JobAt(1)->Config());
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ExpectTracksEncoded("dialog");
    EXPECT_TRUE(FileExists(Work("dialog/Disc.wav")));
}

TEST_F(CueWindowTest, TheFolderScanGivesTheTracksNotTheImage)
{
    Album("scan");
    // An ordinary file beside the sheet must keep its own row, while Disc.wav must get none.
    Tone("scan/Other.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 500);
    TZOTAMain::SetFolderChooser([&](QWidget*, const QString&) { return QString::fromStdString(Work("scan")); });
    auto window = OpenRecordingWindow();
    Named<QAction>(*window, "AddFolder")->trigger();
    // "Other.wav" goes last because digits sort before letters.
    EXPECT_EQ(RowCaptions(*window), Captions + QStringList{QStringLiteral("Other.wav")});
}

TEST_F(CueWindowTest, APathHandedToTheProgramIsItsTracksAndDeleteSourceTakesTheAlbumOnceAllAreDone)
{
    const std::string sheet = Album("handed");
    auto window = OpenRecordingWindow();
    window->OpenPaths({QString::fromStdString(sheet)});
    ASSERT_EQ(RowCaptions(*window), Captions);
    Named<QAction>(*window, "DeleteSourceAction")->trigger();
    window->EncodeActionExecute();
    ASSERT_TRUE(WaitForRunEnd(*window));
    ExpectTracksEncoded("handed");
    // All three rows read the same image, so deleting it after the first track would leave the
    // other two nothing to encode. The three good MP3s and the two missing sources together show
    // that it went only at the end.
    EXPECT_FALSE(FileExists(Work("handed/Disc.wav")));
    EXPECT_FALSE(FileExists(Work("handed/Disc.cue")));
}

} // namespace
