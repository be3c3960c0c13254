// Frames added to a finished MP3 through a copy beside it, against what may
// stand in the MP3's place by then, a stop, and a process killed mid-copy.
#include "encoder/run/EncodeFile.h"
#include "encoder/media/MediaModule.h"
#include "encoder/output/OutputFile.h"
#include "encoder/tags/TagRewrite.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace zota::test;
namespace fs = std::filesystem;

namespace {

const TagEntries AlbumGain{{"REPLAYGAIN_ALBUM_GAIN", "-3.21 dB"}, {"REPLAYGAIN_ALBUM_PEAK", "0.912345"}};

class TagRewriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const std::string source = Path("a.wav");
        ASSERT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10, 440));
        EncodeJob job;
        job.source = source;
        job.output = mp3_;
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = 44100;
        job.replayGain = true; // a tag in front, as the album's MP3s have
        ASSERT_EQ(EncodeFile(job, {}, [] { return false; }).result, EncodeResult::Complete);
        original_ = FileContents(mp3_);
        // Several blocks of the copy, for a stop between them.
        ASSERT_GT(original_.size(), 2u << 16);
    }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    int Leftovers() const { return LeftoverTemporaries(dir_.path().toStdString()); }

    QTemporaryDir dir_;
    const std::string mp3_ = Path("a.mp3");
    std::string original_;
};

// Whether a thread of this process sleeps in an open() of a FIFO, waiting
// for the other end (the kernel names where a task sleeps in wchan).
bool WaitsForAFifosPartner()
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream wchan(task.path() / "wchan");
        std::string where;
        if (std::getline(wchan, where) && where == "wait_for_partner")
            return true;
    }
    return false;
}

TEST_F(TagRewriteTest, AFifoInTheMp3sPlaceIsRefusedWithoutWaitingForAWriter)
{
    fs::remove(mp3_);
    ASSERT_EQ(::mkfifo(mp3_.c_str(), 0600), 0);
    auto rewrite = std::async(std::launch::async, [&] { return AddTagEntriesBeside(mp3_, AlbumGain, {}); });
    bool waited = false;
    while (rewrite.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        waited = waited || WaitsForAFifosPartner();
        // A rewrite that waits is let go, so that the test ends either way.
        if (const int writer = ::open(mp3_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
            ::close(writer);
    }
    const RewriteOutcome outcome = rewrite.get();
    EXPECT_FALSE(waited) << "the rewrite waited in open() for a writer of the FIFO";
    EXPECT_EQ(outcome.result, RewriteResult::Failed);
    EXPECT_NE(outcome.reason.find("regular file"), std::string::npos) << outcome.reason;
    EXPECT_TRUE(fs::is_fifo(mp3_));
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(TagRewriteTest, AnMp3ReplacedOrChangedDuringTheCopyIsLeftAsItIs)
{
    struct Case {
        const char* name;
        void (*change)(const std::string& mp3, const std::string& folder);
    } const cases[] = {
        {"another file moved over it",
         [](const std::string& mp3, const std::string& folder) {
             std::ofstream(folder + "/other", std::ios::binary) << "someone else's file";
             fs::rename(folder + "/other", mp3);
         }},
        {"written to in place",
         [](const std::string& mp3, const std::string&) {
             std::ofstream(mp3, std::ios::binary | std::ios::app) << "more";
         }},
        {"removed", [](const std::string& mp3, const std::string&) { fs::remove(mp3); }},
    };
    for (const Case& c : cases) {
        std::ofstream(mp3_, std::ios::binary | std::ios::trunc) << original_;
        int asked = 0;
        RewriteControl control;
        control.stopped = [&] {
            if (++asked == 2)
                c.change(mp3_, dir_.path().toStdString());
            return false;
        };
        const RewriteOutcome outcome = AddTagEntriesBeside(mp3_, AlbumGain, control);
        EXPECT_EQ(outcome.result, RewriteResult::Failed) << c.name;
        EXPECT_NE(outcome.reason.find("replaced or changed"), std::string::npos) << c.name << ": " << outcome.reason;
        if (std::string(c.name) == "removed")
            EXPECT_FALSE(fs::exists(mp3_)) << c.name;
        else if (std::string(c.name) == "written to in place")
            EXPECT_EQ(FileContents(mp3_), original_ + "more") << c.name;
        else
            EXPECT_EQ(FileContents(mp3_), "someone else's file") << c.name;
        EXPECT_EQ(Leftovers(), 0) << c.name;
    }
}

TEST_F(TagRewriteTest, AStopLeavesTheMp3AsItWasAndNoCopy)
{
    // Asked before the open, between the blocks, before the rename; never.
    for (const int stopAt : {1, 2, 3, 4, 5, 6, 1000}) {
        std::ofstream(mp3_, std::ios::binary | std::ios::trunc) << original_;
        int asked = 0;
        RewriteControl control;
        control.stopped = [&] { return ++asked >= stopAt; };
        const RewriteOutcome outcome = AddTagEntriesBeside(mp3_, AlbumGain, control);
        if (outcome.result == RewriteResult::Stopped) {
            EXPECT_EQ(FileContents(mp3_), original_) << stopAt;
        } else {
            EXPECT_EQ(outcome.result, RewriteResult::Rewritten) << stopAt << ": " << outcome.reason;
            EXPECT_GT(stopAt, asked) << "rewritten after a stop";
            EXPECT_NE(FileContents(mp3_), original_);
        }
        EXPECT_EQ(Leftovers(), 0) << stopAt;
    }
}

TEST_F(TagRewriteTest, ACopyLeftByAKilledRewriteGoesWithTheNextWriterOfThatMp3)
{
    TheMediaModule(); // loaded before the fork, as a run has it by the time of its album gain
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RewriteControl control;
        int asked = 0;
        // Killed outright in the middle of the copy.
        control.stopped = [&] {
            if (++asked == 3)
                ::raise(SIGKILL);
            return false;
        };
        AddTagEntriesBeside(mp3_, AlbumGain, control);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(FileContents(mp3_), original_);
    ASSERT_EQ(Leftovers(), 1) << "the killed rewrite's copy is one of the encode's kind of temporary file";

    // Nobody holds it any more: the next rewrite of the MP3 removes it.
    const RewriteOutcome outcome = AddTagEntriesBeside(mp3_, AlbumGain, {});
    EXPECT_EQ(outcome.result, RewriteResult::Rewritten) << outcome.reason;
    EXPECT_EQ(Leftovers(), 0);
}

} // namespace
