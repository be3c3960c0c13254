// The plan a run makes before its first encode, as both front ends build it.
#include "encoder/run/BatchPlan.h"

#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

// Builds plans from readable, unreadable and missing sources and checks what each queued file is
// told before any encoding; nothing is encoded here. Every test adds its files first, calls
// PlanOutputs once after the last of them, and only then reads the clashes, descriptions, expected
// sizes and jobs. Options common to the run come from the template job handed to the plan, while
// encoder settings come with each added file.
class BatchPlanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }

    // A one-second 44.1 kHz stereo WAV.
    std::string Tone(const char* name) const
    {
        const std::string path = Path(name);
        EXPECT_TRUE(zota::test::WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(BatchPlanTest, EachFileKeepsItsSettingsAndTheRunsOptions)
{
    EncodeJob runTemplate;
    runTemplate.deleteSource = true;
    runTemplate.replayGain = true;
    runTemplate.replaceExisting = false;
    runTemplate.tags.enabled = false;
    BatchPlan plan(runTemplate);
    TEncoderConfig low = DefaultEncoderConfig();
    low.dwBitrate = 96;
    TEncoderConfig high = DefaultEncoderConfig();
    high.dwBitrate = 256;
    plan.Add(Tone("a.wav"), Path("a.mp3"), low);
    plan.Add(Tone("b.wav"), Path("b.mp3"), high);
    plan.PlanOutputs();

    ASSERT_EQ(plan.Files().size(), 2u);
    EXPECT_EQ(plan.Clashes(), 0u);
    // Two files of one second at 44100 frames, two channels and two bytes a sample: 352,800 bytes.
    EXPECT_EQ(plan.ExpectedPcm(), 2u * 44100 * 2 * 2);
    const EncodeJob first = plan.Job(0);
    const EncodeJob second = plan.Job(1);
    EXPECT_EQ(first.config.dwBitrate, 96u);
    EXPECT_EQ(second.config.dwBitrate, 256u);
    EXPECT_EQ(second.source, Path("b.wav"));
    EXPECT_EQ(second.output, Path("b.mp3"));
    for (const EncodeJob& job : {first, second}) {
        EXPECT_TRUE(job.deleteSource);
        EXPECT_TRUE(job.replayGain);
        EXPECT_FALSE(job.replaceExisting);
        EXPECT_FALSE(job.tags.enabled);
        EXPECT_TRUE(job.plan.clash.empty());
        EXPECT_FALSE(job.plan.sourceShared);
    }
}

TEST_F(BatchPlanTest, ALaterFileWritingAnEarlierOutputClashesAndASharedSourceIsMarked)
{
    BatchPlan plan;
    const std::string source = Tone("a.wav");
    plan.Add(source, Path("a.mp3"), DefaultEncoderConfig());
    plan.Add(Tone("b.wav"), Path("a.mp3"), DefaultEncoderConfig());
    // The same source under a free output name is no clash, but both of its entries, the first one
    // included, must be marked as shared. That can be known only once all files are added.
    plan.Add(source, Path("again.mp3"), DefaultEncoderConfig());
    // Its own source as the output: never written over.
    plan.Add(Tone("c.wav"), Path("c.wav"), DefaultEncoderConfig());
    plan.PlanOutputs();

    ASSERT_EQ(plan.Files().size(), 4u);
    EXPECT_TRUE(plan.Files()[0].plan.clash.empty());
    // The reason names the source that holds the output already, so the user can tell which two
    // files collide.
    EXPECT_NE(plan.Files()[1].plan.clash.find(source), std::string::npos) << plan.Files()[1].plan.clash;
    EXPECT_TRUE(plan.Files()[2].plan.clash.empty());
    EXPECT_FALSE(plan.Files()[3].plan.clash.empty());
    EXPECT_EQ(plan.Clashes(), 2u);
    EXPECT_TRUE(plan.Job(0).plan.sourceShared);
    EXPECT_TRUE(plan.Job(2).plan.sourceShared);
    EXPECT_FALSE(plan.Job(1).plan.sourceShared);
}

TEST_F(BatchPlanTest, ASourceThatCannotBeDescribedStaysQueuedWithItsReason)
{
    const struct {
        const char* name;
        const char* contents; // nullptr: no file at all
    } cases[] = {
        {"noise.wav", "not audio at all, only words"},
        {"empty.flac", ""},
        {"gone.wav", nullptr},
    };
    BatchPlan plan;
    for (const auto& c : cases) {
        // An empty text still creates a file, of zero bytes; only a null pointer leaves the source
        // missing.
        if (c.contents)
            std::ofstream(Path(c.name), std::ios::binary) << c.contents;
        plan.Add(Path(c.name), Path(c.name) + ".mp3", DefaultEncoderConfig());
    }
    plan.Add(Tone("fine.wav"), Path("fine.mp3"), DefaultEncoderConfig());
    plan.PlanOutputs();

    ASSERT_EQ(plan.Files().size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const PlannedFile& file = plan.Files()[i];
        EXPECT_FALSE(file.description.facts) << file.source;
        EXPECT_FALSE(file.description.reason.empty()) << file.source;
        // A source without facts counts as zero, so the total below is that of fine.wav alone:
        // 44100 * 2 * 2 = 176,400 bytes.
        EXPECT_EQ(file.ExpectedPcm(), 0u);
        EXPECT_TRUE(file.plan.clash.empty());
    }
    EXPECT_EQ(plan.ExpectedPcm(), 44100u * 2 * 2);
}

TEST_F(BatchPlanTest, AKnownDescriptionIsNotAskedAgain)
{
    SourceFacts facts;
    facts.sampleRate = 22050;
    facts.channels = 1;
    // The size need not agree with the rate or the channels: the plan has to use it as given, and
    // it comes back unchanged as the total.
    facts.pcmBytes = 1234;
    BatchPlan plan;
    // The source is gone: a description asked now would have no facts.
    plan.Add(Path("listed.wav"), Path("listed.mp3"), DefaultEncoderConfig(), SourceDescription{facts, {}});
    plan.PlanOutputs();
    ASSERT_TRUE(plan.Files()[0].description.facts);
    EXPECT_EQ(plan.Files()[0].description.facts->sampleRate, 22050u);
    EXPECT_EQ(plan.ExpectedPcm(), 1234u);
}

} // namespace
