// A long source split across threads through the per-file encode: complete,
// failing in a piece, stopped; and how the thread budget shares threads.
#include "encoder/run/EncodeFile.h"

#include "Debug.h"
#include "FileSizeCap.h"
#include "Exception.h"
#include "Mp3Frames.h"
#include "TestAudio.h"
#include "encoder/run/ThreadBudget.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>


#include <atomic>
#include <optional>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

class SplitEncodeFileTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
        SetQuestionHandler([](const std::string&, const std::string&, QuestionIcon) { return true; });
    }
    void TearDown() override { SetQuestionHandler({}); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    static EncodeJob SplitJob(const std::string& source, const std::string& output,
                              unsigned threads = 2)
    {
        EncodeJob job{source, output, DefaultEncoderConfig(), false, {}, {}};
        job.tags.enabled = false;
        job.threads = threads;
        job.minPieceSeconds = 5;
        return job;
    }

    int LeftoverTemporaries() const
    {
        return zota::test::LeftoverTemporaries(dir_.path().toStdString());
    }

    static std::string Contents(const std::string& path) { return zota::test::FileContents(path); }

    QTemporaryDir dir_;
};

TEST_F(SplitEncodeFileTest, LongSourceOnTwoThreadsDecodesToItsExactLength)
{
    const std::string source = Path("long.wav");
    ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 40.0, 440));
    const std::string joined = Path("split.mp3");
    const std::string single = Path("single.mp3");
    ASSERT_EQ(EncodeFile(SplitJob(source, joined), {}, {}).result, EncodeResult::Complete);
    ASSERT_EQ(EncodeFile(SplitJob(source, single, 1), {}, {}).result, EncodeResult::Complete);

    // The single stream ends with LAME's text in the last frame's spare bytes,
    // the joined one with zeros: same length, not the same bytes.
    EXPECT_NE(Contents(joined), Contents(single));
    EXPECT_EQ(Contents(joined).size(), Contents(single).size());
    const Mp3Scan scan = ScanMp3(joined);
    ASSERT_TRUE(scan.ok && scan.hasTag);
    EXPECT_EQ(scan.tagFrames, uint32_t(scan.frames - 1));
    const DecodedAudio audio = DecodeAudio(joined);
    ASSERT_TRUE(audio.ok) << audio.error;
    EXPECT_EQ(audio.frames, 40 * 44100);
    EXPECT_NEAR(DominantFrequency(audio.Channel(0), audio.sampleRate), 440, 2);
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// Each piece's thread that finds nothing left gives itself back before the
// file ends, so that another file may take it; none when the file is not split.
TEST_F(SplitEncodeFileTest, EveryPieceThreadGivesItselfBackWhenNothingIsLeft)
{
    const std::string source = Path("long.wav");
    ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 40.0, 440));
    for (const unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(threads);
        EncodeJob job = SplitJob(source, Path("split.mp3"), threads);
        std::atomic<unsigned> given{0};
        job.threadDone = [&given] { ++given; };
        ASSERT_EQ(EncodeFile(job, {}, {}).result, EncodeResult::Complete);
        EXPECT_EQ(given.load(), threads > 1 ? threads : 0u);
    }
}

TEST_F(SplitEncodeFileTest, ShortSourceIsEncodedAsOneStream)
{
    const std::string source = Path("short.wav");
    ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 8.0, 440));
    ASSERT_EQ(EncodeFile(SplitJob(source, Path("a.mp3")), {}, {}).result, EncodeResult::Complete);
    ASSERT_EQ(EncodeFile(SplitJob(source, Path("b.mp3"), 1), {}, {}).result,
              EncodeResult::Complete);
    EXPECT_EQ(Contents(Path("a.mp3")), Contents(Path("b.mp3")));
}

// A piece that cannot read its part fails the whole file, and nothing of it stays.
TEST_F(SplitEncodeFileTest, DamageInALaterPieceFailsTheFileAndKeepsTheOldMp3)
{
    const std::string source = Path("damaged.flac");
    ASSERT_TRUE(WriteTone(source, Flac16, 44100, 2, 40.0, 440));
    std::string bytes = Contents(source);
    const size_t at = bytes.size() * 3 / 4;
    for (size_t i = at; i < at + 64; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
    const std::string output = Path("damaged.mp3");
    std::ofstream(output) << "old";

    EncodeJob job = SplitJob(source, output);
    job.deleteSource = true;
    const EncodeVerdict verdict = [&] {
        try {
            return EncodeFile(job, {}, {});
        } catch (const std::exception& e) {
            return EncodeVerdict{EncodeResult::Failed, e.what(), 0};
        }
    }();
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_FALSE(verdict.reason.empty());
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(output), "old");
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// A source cut short while its pieces are encoded, with the source to be
// deleted: the file fails, and neither the source nor an MP3 is left changed.
TEST_F(SplitEncodeFileTest, SourceCutShortDuringTheEncodeFailsAndIsKept)
{
    const std::string source = Path("cut.wav");
    ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 40.0, 440));
    const std::string output = Path("cut.mp3");
    EncodeJob job = SplitJob(source, output);
    job.deleteSource = true;
    std::atomic<bool> cut{false};
    const EncodeVerdict verdict = [&] {
        try {
            return EncodeFile(
                job,
                [&](uint64_t, uint64_t, int, int, bool&) {
                    if (!cut.exchange(true))
                        fs::resize_file(source, 44 + 44100 * 4 * 5);
                },
                {});
        } catch (const std::exception& e) {
            return EncodeVerdict{EncodeResult::Failed, e.what(), 0};
        }
    }();
    EXPECT_TRUE(cut);
    EXPECT_EQ(LeftoverTemporaries(), 0);
    // On a loaded machine the first progress step can come after every piece
    // has read its audio: the cut then takes nothing from the MP3, which must
    // hold all 40 s before its source may go.
    if (verdict.result == EncodeResult::Complete) {
        const DecodedAudio audio = DecodeAudio(output);
        ASSERT_TRUE(audio.ok) << audio.error;
        EXPECT_EQ(audio.frames, 40 * 44100);
        return;
    }
    EXPECT_EQ(verdict.result, EncodeResult::Failed) << verdict.reason;
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(output));
}

// A full disk while the joined frames are written: the encode raises after
// every piece thread has ended, and neither the source nor an earlier MP3 is
// touched.
TEST_F(SplitEncodeFileTest, FullDiskRaisesAndKeepsSourceAndEarlierMp3)
{
    const std::string source = Path("full.wav");
    ASSERT_TRUE(WriteTone(source, Wav16, 44100, 2, 40.0, 440));
    const std::string output = Path("full.mp3");
    std::ofstream(output) << "an earlier MP3";
    {
        const FileSizeCap cap(64 * 1024);
        ASSERT_TRUE(cap.Active());
        EXPECT_THROW(EncodeFile(SplitJob(source, output), {}, {}), Exception);
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(output), "an earlier MP3");
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// Bytes this process has read through read(2) and its kin, where the kernel
// counts them.
std::optional<uint64_t> BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return std::nullopt;
}

// Workers used to run their pieces to the end after a stop. Three hours of
// silence make pieces of the longest size: a worker that finished its piece
// would read at least one piece's audio, one that stops at its next frame
// reads what it encoded before the first progress report.
TEST_F(SplitEncodeFileTest, StopEndsEveryPiecePromptlyAndLeavesNoMp3)
{
    const std::string source = Path("stop.wav");
    ASSERT_TRUE(WriteSilentWav(source, 3 * 3600));
    const std::string output = Path("stop.mp3");
    std::ofstream(output) << "old";
    EncodeJob job = SplitJob(source, output);
    job.keepStopped = true; // the window's choice: still nothing partial from a split encode
    std::atomic<bool> stop{false};
    const std::optional<uint64_t> before = BytesRead();
    if (!before)
        GTEST_SKIP() << "this kernel counts no bytes read";
    const EncodeVerdict verdict = EncodeFile(
        job, [&](uint64_t, uint64_t, int, int, bool& stopNow) { stopNow = stop = true; },
        [&] { return stop.load(); });
    const uint64_t read = BytesRead().value_or(0) - *before;
    EXPECT_EQ(verdict.result, EncodeResult::Stopped);
    EXPECT_EQ(Contents(output), "old");
    EXPECT_EQ(LeftoverTemporaries(), 0);
    constexpr uint64_t PieceBytes = 200ull * 44100 * 4; // the longest piece
    EXPECT_LT(read, PieceBytes) << "bytes the stopped encode read";
}

struct BudgetCase {
    const char* name;
    unsigned threads;
    unsigned filesAtOnce;
    bool split;
    std::vector<size_t> waiting; // each file's waiting count as it starts, none ending
    std::vector<unsigned> granted;
};

class ThreadBudgetCases : public testing::TestWithParam<BudgetCase> {};

TEST_P(ThreadBudgetCases, GivesWholeFilesFirstAndTheRestToTheLast)
{
    const BudgetCase& c = GetParam();
    ThreadBudget budget(c.threads, c.filesAtOnce, c.split);
    std::vector<unsigned> granted;
    for (const size_t waiting : c.waiting)
        granted.push_back(budget.Acquire(waiting));
    EXPECT_EQ(granted, c.granted);
}

const BudgetCase BudgetCases[] = {
    {"OneFileTwoSlots", 2, 2, true, {0}, {2}},
    {"ThreeFilesTwoSlots", 2, 2, true, {2, 1}, {1, 1}},
    {"LastTwoOfFourShareTheRest", 4, 4, true, {1, 0}, {2, 2}},
    {"NoSplit", 4, 4, false, {0}, {1}},
    {"WindowOneFileAtATime", 8, 1, true, {5}, {8}},
    {"NeverBelowOne", 1, 1, true, {0, 0}, {1, 1}},
};

INSTANTIATE_TEST_SUITE_P(Budget, ThreadBudgetCases, testing::ValuesIn(BudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadBudget, ReleasedThreadsGoToTheNextFile)
{
    ThreadBudget budget(2, 2, true);
    const unsigned first = budget.Acquire(2);
    const unsigned second = budget.Acquire(1);
    EXPECT_EQ(first + second, 2u);
    budget.Release(first);
    // One file still runs on one thread: the last file gets the other.
    EXPECT_EQ(budget.Acquire(0), 1u);
    budget.Release(second);
    {
        const ThreadBudget::Lease lease(budget, 0);
        EXPECT_EQ(lease.Threads(), 1u);
    }
}

TEST(ThreadBudget, TheLastFileTakesOverWhatTheOthersGiveBack)
{
    ThreadBudget budget(4, 4, true);
    const unsigned first = budget.Acquire(2);
    const unsigned second = budget.Acquire(1);
    ThreadBudget::Lease last(budget, 0, true);
    EXPECT_EQ(first + second + last.Threads(), 4u);
    EXPECT_EQ(last.Reach(), 4u);
    EXPECT_EQ(last.Grow(3), 0u) << "nothing was given back yet";
    budget.Release(first);
    EXPECT_EQ(last.Grow(3), first);
    budget.Release(second);
    EXPECT_EQ(last.Grow(9), second) << "never beyond the budget";
    EXPECT_EQ(last.Threads(), 4u);
    // A file that starts while others wait to start keeps its share, and so
    // does the last when the others will not end early.
    ThreadBudget shared(2, 2, true);
    const ThreadBudget::Lease early(shared, 1, true);
    EXPECT_EQ(early.Reach(), early.Threads());
    const ThreadBudget::Lease late(shared, 0, false);
    EXPECT_EQ(late.Reach(), late.Threads());
    // Without splitting every file keeps one thread.
    ThreadBudget whole(4, 2, false);
    EXPECT_EQ(whole.Reach(whole.Acquire(0), true), 1u);
}

// At a batch's end a file is planned for its share of the work left, in
// pieces that the threads other files give back take in turns; joins that
// cost more than they save are not made.
TEST(ThreadBudget, TailFilesArePlannedForTheirShareOfTheWorkLeft)
{
    struct Case {
        double share;
        double joinCost;
        unsigned threads;
        unsigned planned;
    };
    const Case cases[] = {
        {0.4, 0.01, 15, 1},   // more files wait than threads: whole files
        {1.0, 0.01, 15, 1},   // exactly one thread's worth
        {1.5, 0.013, 15, 3},  // 10 files left on 15 threads: 3 pieces, 2 turns
        {1.25, 0.013, 15, 5}, // 12 files on 15: 5 pieces, 4 turns
        {3.0, 0.013, 15, 3},  // 5 files on 15
        {2.0, 0.054, 4, 2},   // the last 2 one-minute files on 4 threads
        {1.32, 0.013, 4, 4},  // 3 files on 4, two others about to end
        {15.0, 0.013, 15, 15}, // the last file alone
        {1.5, 0.5, 15, 1},    // a short file: its joins cost more than they save
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadBudget::TailShare(c.share, c.joinCost, c.threads), c.planned)
            << c.share << " " << c.joinCost;
    ThreadBudget budget(4, 4, true);
    ThreadBudget::Lease first(budget, 1);
    const ThreadBudget::Lease tail(budget, 0, false, 3);
    EXPECT_EQ(tail.Reach(), 3u);
    const ThreadBudget::Lease beyond(budget, 0, false, 9);
    EXPECT_EQ(beyond.Reach(), 4u) << "never beyond the budget";
}

// A thread a file gives back before it ends goes to another file at once.
TEST(ThreadBudget, AThreadGivenBackEarlyServesAnotherFile)
{
    ThreadBudget budget(4, 4, true);
    ThreadBudget::Lease first(budget, 1);
    ThreadBudget::Lease tail(budget, 0, false, 4);
    ASSERT_EQ(first.Threads() + tail.Threads(), 4u);
    const unsigned held = first.Threads();
    EXPECT_EQ(tail.Grow(4), 0u);
    first.GiveBackOne();
    EXPECT_EQ(first.Threads(), held - 1);
    EXPECT_EQ(tail.Grow(4), 1u);
    for (unsigned i = 0; i < held + 2; ++i)
        first.GiveBackOne(); // never below none
    EXPECT_EQ(first.Threads(), 0u);
    EXPECT_EQ(tail.Grow(4), held - 1);
    EXPECT_EQ(tail.Threads(), 4u);
}

} // namespace
