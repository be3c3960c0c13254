// The FFmpeg-encoded fixtures: each kind opens and holds the stream it promises.
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

using namespace zota::test;

namespace {

// avformat_close_input takes the address of the pointer and nulls it; here that is the deleter's
// own copy, which nothing reads afterwards.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// Runs one body for each fixture, so a kind added to the standard set is checked without a new
// test.
class EncodedKinds : public ::testing::TestWithParam<EncodedFixture> {};

TEST_P(EncodedKinds, OpensWithTheExpectedStreams)
{
    QTemporaryDir dir;
    const EncodedFixture& fixture = GetParam();
    const std::string path = dir.filePath(QString::fromStdString("tone." + fixture.extension)).toStdString();
    const EncodeOutcome written = WriteEncodedAudio(path, fixture.kind, 0.5, 1000, {{"title", "Tone"}});
    ASSERT_TRUE(written) << written.error;

    AVFormatContext* raw = nullptr;
    // A failed open frees the context itself, so nothing leaks if the assertion returns before the
    // unique_ptr takes over.
    ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    const int audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Compared both ways: a missing picture stream fails, and so does an unexpected one.
    EXPECT_EQ(video >= 0, fixture.kind.video);
    // For a file without audio the search must fail with a negative code, and there is nothing to
    // decode after that.
    if (fixture.decoder.empty()) {
        EXPECT_LT(audio, 0);
        return;
    }
    ASSERT_GE(audio, 0);
    const AVCodecParameters* codec = format->streams[audio]->codecpar;
    EXPECT_EQ(std::string(avcodec_get_name(codec->codec_id)), fixture.decoder);
    EXPECT_EQ(codec->ch_layout.nb_channels, fixture.kind.channels);
    EXPECT_EQ(codec->sample_rate, fixture.kind.rate);

    const DecodedAudio decoded = DecodeAudio(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // The value -1 means the tone is everywhere, so max turns it into channel 0; a single tone
    // channel keeps its own index.
    const int toneChannel = std::max(fixture.kind.toneChannel, 0);
    // At 44100 Hz half a second gives a 16384-point transform with bins of about 2.7 Hz, so 10 Hz
    // allows nearly four bins.
    EXPECT_NEAR(DominantFrequency(decoded.Channel(toneChannel), decoded.sampleRate), 1000, 10);
    EXPECT_GT(decoded.Seconds(), 0.45);
    if (fixture.kind.toneChannel >= 0) {
        // The tone itself has an RMS near 0.35, so 0.01 proves channel 0 silent; this expects
        // toneChannel to be above 0.
        EXPECT_LT(Rms(decoded.Channel(0)), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Standard, EncodedKinds, ::testing::ValuesIn(StandardEncodedFixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(EncodedAudio, M4aCarriesMetadataAndCover)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("tagged.m4a").toStdString();
    const std::string cover = TinyJpeg();
    // rfind with position 0 is a prefix test, here for the JPEG start-of-image marker.
    ASSERT_EQ(cover.rfind("\xFF\xD8", 0), 0u);
    ASSERT_TRUE(WriteEncodedAudio(path, EncodedFixtureNamed("AacM4a").kind, 0.3, 440,
                                  {{"title", "Tone"}, {"artist", "Band"}}, cover));
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    const AVDictionaryEntry* title = av_dict_get(format->metadata, "title", nullptr, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->value, "Tone");
    // FFmpeg's MP4 demuxer shows cover art as a video stream flagged as an attached picture, not
    // as metadata.
    bool hasCover = false;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        hasCover |= (format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    EXPECT_TRUE(hasCover);
}

TEST(EncodedAudio, UnknownEncoderOrMuxerIsRefused)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.bin").toStdString();
    // Each call gets just one name wrong, so a failure tells whether the muxer or the encoder
    // check is at fault.
    EXPECT_FALSE(WriteEncodedAudio(path, {.muxer = "nosuchmuxer", .codec = "aac"}, 0.1, 440));
    EXPECT_FALSE(WriteEncodedAudio(path, {.muxer = "matroska", .codec = "nosuchcodec"}, 0.1, 440));
}

} // namespace
