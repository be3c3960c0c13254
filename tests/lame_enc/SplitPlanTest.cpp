// How the split encoder cuts a file: pieces that keep every thread busy to
// the end, each priming no more frames than it must.
#include "SplitHarness.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zota::test;

namespace {

constexpr int64_t FrameSamples = 1152;
// CBR primes its bit reservoir too and may move a join into the overlap; VBR
// primes only filterbank and psychoacoustics, and its joins stay at the cut.
constexpr int64_t CbrPrime = 100, CbrOverlap = 24;
constexpr int64_t VbrPrime = 20, VbrOverlap = 0;

struct PlanCase {
    const char* name;
    unsigned threads;
    bool vbr;
    int64_t gridFrames; // frames between the starts a piece's encoder may have
    int seconds;
    double maxPieceSeconds;
    size_t pieces;
};

class SplitPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(SplitPlan, ThreadsTakingThePiecesInTurnEndTogether)
{
    const PlanCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Pcm silence;
    silence.samples.assign(size_t(44100) * c.seconds * 2, 0);
    const SplitRun run =
        EncodeSplitFile(Settings(44100, BE_MP3_MODE_JSTEREO, 128, c.vbr), silence,
                        dir.filePath("split.mp3").toStdString(), c.threads, 5, c.maxPieceSeconds);
    ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete);
    const std::vector<split::PieceInput>& pieces = run.pieces;
    ASSERT_EQ(pieces.size(), c.pieces);
    const int64_t prime = c.vbr ? VbrPrime : CbrPrime;
    const int64_t overlap = c.vbr ? VbrOverlap : CbrOverlap;

    std::vector<int64_t> work; // frames each piece's encoder runs through
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto first = int64_t(pieces[i].firstFrame) / FrameSamples;
        const auto from = int64_t(pieces[i].ownFrom) / FrameSamples;
        const int64_t end = i + 1 < pieces.size()
            ? int64_t(pieces[i + 1].ownFrom) / FrameSamples + overlap
            : silence.Frames() / FrameSamples;
        // Starts rounded down to the padding grid used to prime up to 48 frames more.
        if (i > 0) {
            EXPECT_EQ(from - first, prime) << "piece " << i;
        }
        work.push_back(end - first);
    }
    // Each thread takes the next piece when it is free, every frame costing alike.
    std::vector<int64_t> busy(c.threads, 0);
    for (const int64_t frames : work)
        *std::min_element(busy.begin(), busy.end()) += frames;
    const auto [early, late] = std::minmax_element(busy.begin(), busy.end());
    // Each start lies on the grid: a piece's two ends may move half a step each.
    const auto slack = int64_t(pieces.size() / c.threads + 1) * (c.gridFrames + 1);
    EXPECT_LE(*late - *early, slack);
    if (pieces.size() % c.threads == 0) {
        // The last round does half the others' work: where pieces differ in
        // cost, the threads still end close together.
        const auto whole = std::vector<int64_t>(work.begin(), work.end() - c.threads);
        const auto [low, high] = std::minmax_element(whole.begin(), whole.end());
        for (auto frames = work.end() - c.threads; frames != work.end(); ++frames)
            EXPECT_NEAR(double(*frames), double(*low + *high) / 4, double(slack));
    }
}

// At 44.1 kHz a 128 kbit/s CBR encoder pads its frames in a cycle of 49.
const PlanCase PlanCases[] = {
    {"CbrTwoThreads", 2, false, 49, 60, 24, 4},
    {"VbrThreeThreads", 3, true, 1, 90, 24, 6},
    // Too short for two rounds of pieces of 5 s: two double pieces, two single.
    {"VbrThreeThreadsFourPieces", 3, true, 1, 20, 5, 4},
};

INSTANTIATE_TEST_SUITE_P(Pieces, SplitPlan, testing::ValuesIn(PlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last file of a run starts its pieces on the one thread that is free and
// takes the others' as they end: the pieces are planned for all of them, so
// the MP3 is the same however many threads come, and when.
TEST(SplitPlan, ThreadsThatComeLaterChangeNothingInTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Pcm pcm = MusicLike(44100, 2, 40, 5);
    std::string files[3];
    for (int way = 0; way < 3; ++way) {
        const std::string path = dir.filePath(QString::number(way)).toStdString();
        // 0: two threads from the start; 1: one, then another when asked; 2: one, never more.
        std::function<unsigned(unsigned)> more;
        if (way == 1)
            more = [](unsigned wanted) { return wanted; };
        else if (way == 2)
            more = [](unsigned) { return 0u; };
        for (const bool vbr : {false, true}) {
            const SplitRun run = EncodeSplitFile(Settings(44100, BE_MP3_MODE_JSTEREO, 128, vbr), pcm,
                                                 path, 2, 5, 8, way == 0 ? 0 : 1, more);
            ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete) << way;
            ASSERT_GE(run.pieces.size(), 4u);
            files[way] += FileContents(path);
        }
    }
    EXPECT_TRUE(files[1] == files[0]);
    EXPECT_TRUE(files[2] == files[0]);
}

} // namespace
