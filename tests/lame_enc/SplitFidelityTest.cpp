// The split encoder against a single stream of the same source: decoded, both
// compared with the source window by window and around every join.
#include "Mp3Frames.h"
#include "Mp3Frame.h"
#include "Repacker.h"
#include "SplitHarness.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace zota::test;

namespace {

// Reads the whole file as raw bytes; the empty second iterator marks the end of the stream. A file
// that can't be opened gives an empty vector rather than an error.
std::vector<uint8_t> Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The joined file's header frame against the single stream's: delay and
// padding alike, the music CRC that of the joined frames, the tag CRC valid.
void ExpectHeaderDescribesTheJoinedStream(const std::string& single, const std::string& joined)
{
    const std::vector<uint8_t> a = Contents(single);
    const std::vector<uint8_t> b = Contents(joined);
    const auto header = split::ParseHeader(b.data());
    ASSERT_TRUE(header);
    const size_t tagSize = header->FrameBytes();
    // Returns the offset of the LAME text within the first size bytes, or size itself when the
    // text is not there, which the check below uses.
    const auto lameAt = [](const std::vector<uint8_t>& bytes, size_t size) {
        return size_t(std::search(bytes.begin(), bytes.begin() + long(size), std::begin("LAME"),
                                  std::begin("LAME") + 4) - bytes.begin());
    };
    const size_t la = lameAt(a, tagSize);
    const size_t lb = lameAt(b, tagSize);
    if (lb >= tagSize)
        return; // frames too small for LAME's extension
    // The fields compared next sit at fixed distances from the LAME text, so both files must have
    // it at the same offset.
    ASSERT_EQ(la, lb);
    // Delay and padding are two 12-bit values packed into the three bytes at offsets 21 to 23, so
    // they are compared as raw bytes without unpacking.
    EXPECT_TRUE(std::equal(a.begin() + long(la) + 21, a.begin() + long(la) + 24,
                           b.begin() + long(lb) + 21))
        << "delay and padding";
    // Both CRCs are stored high byte first: the bytes 0x12 and 0x34 read as 0x1234.
    const uint16_t music = uint16_t(b[lb + 32] << 8 | b[lb + 33]);
    // The music CRC starts from 0 and runs over everything after the header frame, up to the end
    // of the file.
    EXPECT_EQ(split::Crc16(0, b.data() + tagSize, b.size() - tagSize), music);
    const uint16_t tag = uint16_t(b[lb + 34] << 8 | b[lb + 35]);
    // This range stops just before the tag CRC but takes in the music CRC, so a change to the
    // music CRC, or to any earlier byte of the frame, needs a new tag CRC.
    EXPECT_EQ(split::Crc16(0, b.data(), lb + 34), tag);
}

// One encoder setting for the fidelity test. vbrQuality has an effect only with vbr set, because
// Settings ignores it otherwise; the CBR rows hold 0 there.
struct FidelityCase {
    const char* name;
    int rate;
    int mode;
    int kbps;
    bool vbr;
    int vbrQuality;
};

class SplitFidelity : public testing::TestWithParam<FidelityCase> {};

// Encodes the same PCM once as a single stream and once in pieces, then checks from the outside
// in: frame counts, the header frame, and finally the decoded sound. The single stream is the
// yardstick, so the limits hold for the loss caused by splitting and not for the loss of MP3
// coding itself.
TEST_P(SplitFidelity, DecodesAsCloseToTheSourceAsOneStream)
{
    const FidelityCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The channel count has to follow the mode, since EncodeSingle reports failure when the PCM
    // and the mode disagree.
    const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
    Pcm pcm = MusicLike(c.rate, channels, 60, 7);
    const BE_LHV1 config = Settings(c.rate, c.mode, c.kbps, c.vbr, c.vbrQuality);
    const std::string single = dir.filePath("single.mp3").toStdString();
    const std::string joined = dir.filePath("split.mp3").toStdString();
    ASSERT_TRUE(EncodeSingle(config, pcm, single));
    const SplitRun run = EncodeSplitFile(config, pcm, joined);
    ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete);
    // EncodeSplitFile leaves no file behind unless the outcome is Complete, so the outcome is
    // checked before this flag.
    ASSERT_TRUE(run.written);
    // Two joins mean at least three pieces, so there is a middle piece with a join at either end.
    ASSERT_GE(run.result.joins.size(), 2u);

    const Mp3Scan a = ScanMp3(single);
    const Mp3Scan b = ScanMp3(joined);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.hasTag, a.hasTag);
    EXPECT_EQ(b.tagFrames, a.tagFrames);
    if (a.hasTag) {
        ASSERT_TRUE(b.tagBytes);
        // The byte count in the header is held against the joined file's own audio bytes, not
        // against those of the single stream.
        EXPECT_EQ(int64_t(*b.tagBytes), b.audioBytes);
    }

    ExpectHeaderDescribesTheJoinedStream(single, joined);

    // Turns joins counted in MP3 frames into sample positions in the source. With 1152 samples a
    // frame, a join at frame 1000 becomes 1000 * 1152 - 1105 = 1150895. The step and click test
    // uses the same shift, so the two must stay alike.
    std::vector<int64_t> joins;
    for (const int64_t frame : run.result.joins)
        joins.push_back(frame * run.result.frameSamples - 1105);
    const Fidelity f = Compare(pcm, single, joined, joins);
    ASSERT_TRUE(f.ok) << f.error;
    // Without a header frame (frames too small for one) nothing is trimmed.
    EXPECT_EQ(f.splitFrames, a.hasTag ? pcm.Frames() : f.singleFrames);
    EXPECT_EQ(f.singleFrames, a.hasTag ? pcm.Frames() : f.singleFrames);
    std::printf("%-14s overall %+.3f dB, worst window %+.3f dB, join peak %.4f, elsewhere %.4f\n",
                c.name, f.overallDb, f.worstWindowDb, f.joinPeak, f.elsewherePeak);
    // The value is the split stream's signal-to-noise ratio less that of the single stream, so a
    // negative number means the split is worse. A limit of -0.2 dB allows about 4.7 % more noise
    // energy over the whole signal.
    EXPECT_GE(f.overallDb, -0.2);
    // A single window of 1/20 second may lose more than the whole, up to 1 dB, which is about 26 %
    // more noise energy.
    EXPECT_GE(f.worstWindowDb, -1.0);
    // Joins may not stand out: the largest sample difference between the two decodes near a join
    // must not exceed the largest one elsewhere. Identical decodes give 0 on both sides and pass.
    EXPECT_LE(f.joinPeak, f.elsewherePeak);
    if (c.vbr) {
        // VBR pieces prime only filterbank and psychoacoustics: each frame is
        // quantized for itself, so the joined stream decodes as one stream.
        const DecodedAudio one = DecodeAudio(single);
        const DecodedAudio pieces = DecodeAudio(joined);
        ASSERT_TRUE(one.ok && pieces.ok);
        EXPECT_TRUE(one.samples == pieces.samples);
    }
}

// The rates reach over MPEG-1 (44100 and 48000), MPEG-2 (22050) and MPEG-2.5 (11025 and 8000),
// whose frames differ in length and in how far they can reach back.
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

// GoogleTest builds the test names from these strings, so a new row needs a unique name of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, SplitFidelity, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// LAME resampling: pieces start where input and output positions are both
// whole, so the split decode matches the single one at the output rate.
TEST(SplitJoins, ResampledPiecesMatchTheSingleStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The rates reduce to 160:147, 441:320 and 2:1. From 48000 to 44100, for example, input and
    // output positions are both whole once in 160 input frames, which are 147 output frames.
    const struct {
        int rate;
        int resample;
        int kbps;
        bool vbr;
    } cases[] = {{48000, 44100, 128, false}, {44100, 32000, 96, false}, {44100, 22050, 32, true}};
    for (const auto& c : cases) {
        const Pcm pcm = MusicLike(c.rate, 2, 60, 13);
        BE_LHV1 config = Settings(c.rate, BE_MP3_MODE_JSTEREO, c.kbps, c.vbr, 4);
        // Settings leaves this field at zero, so the output rate is set afterwards; dwSampleRate
        // stays the rate of the PCM.
        config.dwReSampleRate = uint32_t(c.resample);
        const std::string single = dir.filePath("single.mp3").toStdString();
        const std::string joined = dir.filePath("split.mp3").toStdString();
        ASSERT_TRUE(EncodeSingle(config, pcm, single));
        const SplitRun run = EncodeSplitFile(config, pcm, joined);
        ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete) << c.rate << " to " << c.resample;
        EXPECT_GE(run.result.joins.size(), 2u);
        // The pieces' own parts cover the input once, in input frames (what a
        // loudness measurement over the pieces relies on).
        ASSERT_EQ(run.pieces.size(), run.result.joins.size() + 1);
        // Walks the pieces in input order, which EncodeSplitFile has sorted them into. Each must
        // start exactly where the one before it ended, so a gap and an overlap both fail.
        uint64_t covered = 0;
        for (const split::PieceInput& piece : run.pieces) {
            EXPECT_EQ(piece.ownFrom, covered) << c.rate << " to " << c.resample;
            // A piece may start reading before the part it owns, to warm up the encoder, but not
            // after it.
            EXPECT_LE(piece.firstFrame, piece.ownFrom);
            EXPECT_LT(piece.ownFrom, piece.ownTo);
            covered = piece.ownTo;
        }
        // The last piece is open-ended: its end is the largest 64-bit value and not the length of
        // the input.
        EXPECT_EQ(covered, UINT64_MAX);
        // Compare can't be used here, as it rejects a decode whose rate differs from the source.
        // The two decodes are measured against each other instead.
        const DecodedAudio a = DecodeAudio(single);
        const DecodedAudio b = DecodeAudio(joined);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(b.sampleRate, c.resample);
        EXPECT_EQ(b.frames, a.frames);
        double signal = 0;
        double difference = 0;
        for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
            signal += double(a.samples[i]) * a.samples[i];
            difference += double(a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
        }
        // The lower bound keeps identical decodes from dividing by zero. A result above 30 dB
        // means the difference holds less than a thousandth of the signal's energy.
        const double db = 10 * std::log10(signal / std::max(difference, 1e-20));
        std::printf("resampled %d to %d: split against single %.1f dB\n", c.rate, c.resample, db);
        EXPECT_GT(db, 30.0) << c.rate << " to " << c.resample;
    }
}

// Events placed exactly where pieces join: a step from silence to loud music
// and a full-scale click.
TEST(SplitJoins, StepAndClickAtAJoinDecodeAsInOneStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string single = dir.filePath("single.mp3").toStdString();
    const std::string joined = dir.filePath("split.mp3").toStdString();
    for (const bool vbr : {false, true}) {
        // Made afresh for each mode, because the silence and the click below change the samples in
        // place.
        Pcm pcm = MusicLike(44100, 2, 60, 11);
        const BE_LHV1 config = Settings(44100, BE_MP3_MODE_JSTEREO, vbr ? 32 : 128, vbr, 2);
        // A first run on the unchanged signal, needed only to learn where the joins fall, so that
        // the events can be put there.
        const SplitRun probe = EncodeSplitFile(config, pcm, joined);
        ASSERT_GE(probe.result.joins.size(), 2u);
        const int64_t frameSamples = probe.result.frameSamples;
        const int64_t step = probe.result.joins[0] * frameSamples - 1105;
        const int64_t click = probe.result.joins[1] * frameSamples - 1105;
        SilenceUntil(pcm, step);
        ClickAt(pcm, click);

        ASSERT_TRUE(EncodeSingle(config, pcm, single));
        const SplitRun run = EncodeSplitFile(config, pcm, joined);
        ASSERT_EQ(run.result.outcome, split::SplitOutcome::Complete);
        // The joins are taken again from the second run, since that is the run being measured.
        std::vector<int64_t> joins;
        for (const int64_t frame : run.result.joins)
            joins.push_back(frame * frameSamples - 1105);
        const Fidelity f = Compare(pcm, single, joined, joins);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.splitFrames, pcm.Frames());
        std::printf("%s step and click: overall %+.3f dB, worst window %+.3f dB, join peak %.4f, "
                    "elsewhere %.4f\n",
                    vbr ? "VBR 2" : "CBR 128", f.overallDb, f.worstWindowDb, f.joinPeak,
                    f.elsewherePeak);
        EXPECT_GE(f.overallDb, -0.2);
        EXPECT_GE(f.worstWindowDb, -1.0);
        EXPECT_LE(f.joinPeak, f.elsewherePeak);
    }
}

} // namespace
