// The helpers themselves: a broken checker would let every encode test pass.
#include "Mp3Frames.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

using namespace zota::test;

namespace {

// One tone to write and find again; format joins a libsndfile container and a sample encoding, and
// frequency is in Hz.
struct ToneCase {
    int format;
    int rate;
    int channels;
    double frequency;
};

class ToneRoundTrip : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneRoundTrip, DecodesToTheSameToneAndLength)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("tone.snd").toStdString();
    const ToneCase c = GetParam();
    ASSERT_TRUE(WriteTone(path, c.format, c.rate, c.channels, 0.5, c.frequency));
    const DecodedAudio audio = DecodeAudio(path);
    ASSERT_TRUE(audio.ok) << audio.error;
    EXPECT_EQ(audio.sampleRate, c.rate);
    EXPECT_EQ(audio.channels, c.channels);
    // Half a second is rate / 2 frames, 22050 at 44100 Hz. The count can be exact because the
    // formats below are lossless and add no codec delay, and their rates are all even.
    EXPECT_EQ(audio.frames, c.rate / 2);
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_NEAR(DominantFrequency(audio.Channel(ch), c.rate), c.frequency, c.frequency * 0.01);
    // The RMS of a sine is its amplitude over the square root of 2, so 0.5 gives about 0.354.
    EXPECT_NEAR(Rms(audio.Channel(0)), 0.5 / std::sqrt(2.0), 0.01);
    // Samples below the default threshold of 0.25, half the tone's amplitude, are not counted at
    // either end, hence the 5 ms of tolerance.
    EXPECT_NEAR(AudibleSeconds(audio.Channel(0), c.rate), 0.5, 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToneRoundTrip,
    ::testing::Values(ToneCase{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 440},
                      ToneCase{SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 8000, 1, 1000},
                      ToneCase{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 3000},
                      ToneCase{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 600}));

TEST(TestAudio, MissingFileDoesNotDecode)
{
    EXPECT_FALSE(DecodeAudio("/nonexistent/zota.wav").ok);
    EXPECT_FALSE(ScanMp3("/nonexistent/zota.mp3").ok);
}

TEST(Mp3Frames, ReadsHandMadeFramesAndInfoTag)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("frames.mp3").toStdString();
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no CRC, stereo: 417 bytes a frame.
    const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
    // 144 * 128000 / 44100 is just under 418 and is cut to 417, as the header's padding bit is
    // clear.
    std::vector<unsigned char> frame(417, 0);
    std::copy(header, header + 4, frame.begin());
    std::ofstream out(path, std::ios::binary);
    std::vector<unsigned char> tag = frame;
    // The tag's name, then flags 3 (a frame count and a byte count follow), 3 frames, and 0x04E3 =
    // 1251 = 3 * 417 bytes.
    const unsigned char info[16] = {'I', 'n', 'f', 'o', 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0x04, 0xE3};
    // The tag sits behind the 4-byte header and the 32 bytes of side information of an MPEG-1
    // stereo frame, at offset 36.
    std::copy(info, info + 16, tag.begin() + 4 + 32);
    out.write(reinterpret_cast<const char*>(tag.data()), std::streamsize(tag.size()));
    for (int i = 0; i < 2; ++i)
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    out.close();

    const Mp3Scan scan = ScanMp3(path);
    ASSERT_TRUE(scan.ok);
    // The tag's own frame counts too: one tag frame and two plain ones, here and in audioBytes.
    EXPECT_EQ(scan.frames, 3);
    EXPECT_EQ(scan.sampleRate, 44100);
    EXPECT_EQ(scan.channels, 2);
    EXPECT_EQ(scan.samplesPerFrame, 1152);
    EXPECT_TRUE(scan.hasTag);
    EXPECT_TRUE(scan.tagIsInfo);
    EXPECT_EQ(scan.tagFrames, 3u);
    EXPECT_EQ(scan.tagBytes, 3u * 417u);
    EXPECT_EQ(scan.audioBytes, 3 * 417);
}

} // namespace
