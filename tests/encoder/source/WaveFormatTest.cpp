// Source probing: what enters the job list, and the zeros that keep a file out.
#include "TestAudio.h"
#include "encoder/source/WaveFormat.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

using namespace zota::test;

namespace {

enum class Content { Tone, Missing, Text, Raw, FakeWma };

struct ProbeCase {
    const char* name;
    const char* fileName;
    Content content;
    int format; // for Tone
    int channels;
    int rate;
    uint16_t expectChannels;
    uint32_t expectRate;
    uint16_t expectBits;
};

class ProbeSourceFileTest : public ::testing::TestWithParam<ProbeCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(ProbeSourceFileTest, FillsThreeFieldsAndLeavesTheRest)
{
    const ProbeCase c = GetParam();
    const std::string path = dir.filePath(c.fileName).toStdString();
    QDir(dir.path()).mkpath(QFileInfo(QString::fromStdString(path)).path());
    switch (c.content) {
    case Content::Tone:
        ASSERT_TRUE(WriteTone(path, c.format, c.rate, c.channels, 0.1, 440));
        break;
    case Content::Missing:
        break;
    case Content::Text:
        std::ofstream(path) << "Just some notes, not audio at all.\n";
        break;
    case Content::Raw: {
        std::ofstream raw(path, std::ios::binary);
        for (int i = 0; i < 8000; ++i)
            raw.put(char(i * 37));
        break;
    }
    case Content::FakeWma: {
        // An ASF header object GUID, then junk: what a WMA file starts with.
        const unsigned char guid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
        std::ofstream wma(path, std::ios::binary);
        wma.write(reinterpret_cast<const char*>(guid), sizeof guid);
        wma << std::string(4000, '\x11');
        break;
    }
    }

    TSourceInfo info{0x1111, 0x2222, 0x33333333, 0x44444444, 0x5555, 0x6666};
    ProbeSourceFile(path, info);
    EXPECT_EQ(info.nChannels, c.expectChannels);
    EXPECT_EQ(info.nSamplesPerSec, c.expectRate);
    EXPECT_EQ(info.wBitsPerSample, c.expectBits);
    EXPECT_EQ(info.wFormatTag, 0x1111);
    EXPECT_EQ(info.nAvgBytesPerSec, 0x44444444u);
    EXPECT_EQ(info.nBlockAlign, 0x5555);
}

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Files, ProbeSourceFileTest,
    ::testing::Values(
        ProbeCase{"StereoWav", "a.wav", Content::Tone, Wav16, 2, 44100, 2, 44100, 16},
        // Every source is read as 16-bit samples, whatever it stores.
        ProbeCase{"Wav24", "b.wav", Content::Tone, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 2,
                  48000, 16},
        ProbeCase{"FloatWav", "c.wav", Content::Tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 1,
                  22050, 16},
        ProbeCase{"MonoAiff8k", "d.aiff", Content::Tone, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1,
                  8000, 1, 8000, 16},
        ProbeCase{"SixChannelFlac", "e.flac", Content::Tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6,
                  44100, 6, 44100, 16},
        ProbeCase{"Missing", "missing.wav", Content::Missing, 0, 0, 0, 0, 0, 0},
        ProbeCase{"TextFile", "notes.wav", Content::Text, 0, 0, 0, 0, 0, 0},
        ProbeCase{"HeaderlessRaw", "pcm.raw", Content::Raw, 0, 0, 0, 0, 0, 0},
        // ".wma" is never opened: even a readable WAV under that name gives zeros.
        ProbeCase{"WavNamedLowerWma", "song.wma", Content::Tone, Wav16, 2, 44100, 0, 0, 0},
        // The test is case-sensitive: ".WMA" is handed to libsndfile, which reads
        // no WMA, but does read a WAV so named.
        ProbeCase{"RealWmaUpper", "song.WMA", Content::FakeWma, 0, 0, 0, 0, 0, 0},
        ProbeCase{"WavNamedUpperWma", "tune.WMA", Content::Tone, Wav16, 2, 44100, 2, 44100, 16},
        // Only the file name's own extension counts.
        ProbeCase{"WavInWmaFolder", "music.wma/track", Content::Tone, Wav16, 1, 32000, 1, 32000,
                  16}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
