// The split encoder against a single stream of the same source: decoded, both
// compared with the source window by window and around every join.
#include "Mp3Frames.h"
#include "SplitHarness.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace zota::test;

namespace {

struct FidelityCase {
    const char* name;
    int rate;
    int mode;
    int kbps;
    bool vbr;
    int vbrQuality;
};

class SplitFidelity : public testing::TestWithParam<FidelityCase> {};

TEST_P(SplitFidelity, DecodesAsCloseToTheSourceAsOneStream)
{
    const FidelityCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
    Pcm pcm = MusicLike(c.rate, channels, 60, 7);
    const BE_LHV1 config = Settings(c.rate, c.mode, c.kbps, c.vbr, c.vbrQuality);
    const std::string single = dir.filePath("single.mp3").toStdString();
    const std::string joined = dir.filePath("split.mp3").toStdString();
    ASSERT_TRUE(EncodeSingle(config, pcm, single));
    const SplitRun run = EncodeSplitFile(config, pcm, joined);
    ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete);
    ASSERT_TRUE(run.written);
    ASSERT_GE(run.result.joins.size(), 2u);

    const Mp3Scan a = ScanMp3(single);
    const Mp3Scan b = ScanMp3(joined);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.hasTag, a.hasTag);
    EXPECT_EQ(b.tagFrames, a.tagFrames);
    ASSERT_TRUE(b.tagBytes);
    EXPECT_EQ(int64_t(*b.tagBytes), b.audioBytes);

    std::vector<int64_t> joins;
    for (const int64_t frame : run.result.joins)
        joins.push_back(frame * run.result.frameSamples - 1105);
    const Fidelity f = Compare(pcm, single, joined, joins);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.splitFrames, pcm.Frames());
    EXPECT_EQ(f.singleFrames, pcm.Frames());
    std::printf("%-14s overall %+.3f dB, worst window %+.3f dB, join peak %.4f, elsewhere %.4f\n",
                c.name, f.overallDb, f.worstWindowDb, f.joinPeak, f.elsewherePeak);
    EXPECT_GE(f.overallDb, -0.2);
    EXPECT_GE(f.worstWindowDb, -1.0);
    EXPECT_LE(f.joinPeak, f.elsewherePeak);
}

const FidelityCase Cases[] = {
    {"cbr128_joint", 44100, BE_MP3_MODE_JSTEREO, 128, false, 0},
    {"cbr192_stereo", 44100, BE_MP3_MODE_STEREO, 192, false, 0},
    {"vbr2_joint", 44100, BE_MP3_MODE_JSTEREO, 32, true, 2},
    {"vbr5_joint", 44100, BE_MP3_MODE_JSTEREO, 32, true, 5},
    {"cbr64_mono", 44100, BE_MP3_MODE_MONO, 64, false, 0},
    {"cbr128_48k", 48000, BE_MP3_MODE_JSTEREO, 128, false, 0},
    {"cbr64_22k", 22050, BE_MP3_MODE_JSTEREO, 64, false, 0},
    {"vbr4_22k_mono", 22050, BE_MP3_MODE_MONO, 8, true, 4},
    {"cbr32_11k", 11025, BE_MP3_MODE_JSTEREO, 32, false, 0},
    {"cbr16_8k_mono", 8000, BE_MP3_MODE_MONO, 16, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Settings, SplitFidelity, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
