// The album phase of zota-cli: which file reports wait for their album, and
// what a stop or a FIFO in an MP3's place does to the rewrites.
#include "encoder/loudness/AlbumFrames.h"

#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

using namespace zota::test;
namespace fs = std::filesystem;

namespace {

// Encodes real tones into MP3s in a temporary folder, then hands their verdicts to AlbumFrames one
// end at a time and checks which files each end settles, with what warning, and what is left on
// disk. One index ties everything together: file i is verdicts[i], outputs_[i] and the i-th album
// key. Encode has to run before an AlbumFrames is built, because it fills outputs_.
class AlbumFramesTest : public ::testing::Test {
protected:
    // Encodes n tones, measured, into MP3s; their verdicts in run order.
    std::vector<EncodeVerdict> Encode(size_t n)
    {
        std::vector<EncodeVerdict> verdicts;
        for (size_t i = 0; i < n; ++i) {
            EncodeJob job;
            job.source = Path(std::to_string(i) + ".wav");
            // Each file gets its own pitch: 300, 600 and 900 Hz for three. The checks here are
            // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
            // value.
            EXPECT_TRUE(WriteTone(job.source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1, 300.0 * double(i + 1)));
            job.output = Path(std::to_string(i) + ".mp3");
            job.config = DefaultEncoderConfig();
            job.config.dwSampleRate = 44100;
            job.replayGain = true;
            verdicts.push_back(EncodeFile(job, {}, [] { return false; }));
            EXPECT_EQ(verdicts.back().result, EncodeResult::Complete);
            EXPECT_TRUE(verdicts.back().loudness);
            outputs_.push_back(job.output);
        }
        return verdicts;
    }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    QTemporaryDir dir_;
    // Encode appends and never clears, and its file names restart at 0, so a test calls it once.
    std::vector<std::string> outputs_;
};

TEST_F(AlbumFramesTest, AStopEndsTheRewritesWithEveryMp3AsItWasAndAWarningForEach)
{
    const auto verdicts = Encode(3);
    std::vector<std::string> before;
    for (const std::string& output : outputs_)
        before.push_back(FileContents(output));
    std::atomic<bool> stop{false};
    // The callback reads the flag by reference, so a stop set after construction is still seen.
    AlbumFrames albums({"x", "x", "x"}, outputs_, true, [&] { return stop.load(); });
    EXPECT_TRUE(albums.FileEnded(0, verdicts[0]).empty()) << "its album may still get its frames";
    EXPECT_TRUE(albums.FileEnded(1, verdicts[1]).empty());
    // Set before the last file ends: that end completes the album, so the stop meets rewrites that
    // are due but not done.
    stop = true;
    const auto settled = albums.FileEnded(2, verdicts[2]);
    // Without this count, an empty result would pass the loop below unchecked.
    ASSERT_EQ(settled.size(), 3u);
    for (const AlbumFrames::Settled& file : settled) {
        EXPECT_NE(file.warning.find("the album gain is missing: the run was stopped"), std::string::npos)
            << file.warning;
        EXPECT_EQ(FileContents(outputs_[file.file]), before[file.file]);
    }
    EXPECT_TRUE(albums.Waiting().empty());
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
}

TEST_F(AlbumFramesTest, AFifoInAnMp3sPlaceIsAWarningAndTheOtherMp3sGetTheirFrames)
{
    const auto verdicts = Encode(2);
    fs::remove(outputs_[0]);
    // mkfifo fails on a name in use, so the MP3 is removed first. With no writer, a plain blocking
    // open of the FIFO for reading would hang the test.
    ASSERT_EQ(::mkfifo(outputs_[0].c_str(), 0600), 0);
    const std::string before = FileContents(outputs_[1]);
    AlbumFrames albums({"x", "x"}, outputs_, true, [] { return false; });
    EXPECT_TRUE(albums.FileEnded(0, verdicts[0]).empty());
    const auto settled = albums.FileEnded(1, verdicts[1]);
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_NE(settled[0].warning.find(outputs_[0] + ": the album gain is missing"), std::string::npos)
        << settled[0].warning;
    EXPECT_EQ(settled[1].warning, "");
    EXPECT_NE(FileContents(outputs_[1]), before);
    // A rewrite that renamed a finished copy over the name would have left a regular file here.
    EXPECT_TRUE(fs::is_fifo(outputs_[0]));
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
}

TEST_F(AlbumFramesTest, OnlyFilesOfAnAlbumThatMayStillGetFramesWait)
{
    // File 1 fails in every case.
    std::vector<EncodeVerdict> verdicts = Encode(3);
    // The encode itself succeeded; only the verdict is changed, so all three MP3s exist in every
    // case.
    verdicts[1].result = EncodeResult::Failed;
    verdicts[1].loudness = nullptr;
    struct Case {
        const char* name;
        std::vector<std::string> albums; // past the three outputs: files the run does not encode
        bool writeFrames;
        size_t ended;                        // files 0 to ended - 1 end
        std::vector<std::vector<size_t>> due; // the files due after each end
        std::vector<size_t> waiting;          // once the run is over
    } const cases[] = {
        {"no album", {"", "", ""}, true, 3, {{0}, {1}, {2}}, {}},
        {"no frames written", {"x", "x", "x"}, false, 3, {{0}, {1}, {2}}, {}},
        {"a file of the album failed", {"x", "x", "x"}, true, 3, {{}, {0, 1}, {2}}, {}},
        {"a file of the album is not encoded", {"x", "y", "y", "x"}, true, 3, {{0}, {1}, {2}}, {}},
        {"the album never ended", {"x", "y", "x"}, true, 2, {{}, {1}}, {0}},
    };
    // In the failed-album case, file 0 waits, the failure of file 1 releases both, and file 2 is
    // due at once: {}, {0, 1}, {2}.
    for (const Case& c : cases) {
        AlbumFrames albums(c.albums, outputs_, c.writeFrames, [] { return false; });
        for (size_t i = 0; i < c.ended; ++i) {
            std::vector<size_t> due;
            for (const AlbumFrames::Settled& file : albums.FileEnded(i, verdicts[i])) {
                due.push_back(file.file);
                // Going without album frames because a neighbour failed or is not encoded is no
                // warning.
                EXPECT_EQ(file.warning, "") << c.name;
            }
            EXPECT_EQ(due, c.due[i]) << c.name << ", after file " << i;
        }
        EXPECT_EQ(albums.Waiting(), c.waiting) << c.name;
    }
}

} // namespace
