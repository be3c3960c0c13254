// ReplayGain: loudness against known levels, pieces that add up to the whole
// stream, the tag entries and the gain in the LAME header frame.
#include "encoder/loudness/AlbumGain.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/loudness/PieceLoudness.h"
#include "encoder/loudness/ReplayGain.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/replaygain.h>
}
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

using namespace zota::test;

namespace {

// Interleaved 16-bit frames; left and right each a sine at their level in dBFS (nullopt: silent).
std::vector<int16_t> Sine(uint32_t rate, double seconds, std::optional<double> leftDb,
                          std::optional<double> rightDb = std::nullopt, uint32_t channels = 2)
{
    const size_t frames = size_t(rate * seconds);
    std::vector<int16_t> pcm(frames * channels);
    const auto amplitude = [](std::optional<double> db) { return db ? std::pow(10.0, *db / 20) : 0.0; };
    const double levels[2] = {amplitude(leftDb), amplitude(rightDb)};
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = int16_t(std::lrint(
                32767 * levels[c] * std::sin(2 * std::numbers::pi * 997 * double(i) / rate)));
    return pcm;
}

TEST(ReplayGainTest, GainAndPeakOfKnownLevels)
{
    struct Case {
        const char* what;
        uint32_t channels;
        std::optional<double> left, right;
        double gainDb, peak;
    } const cases[] = {
        // -18 LUFS is the reference: a -18 dBFS sine in both channels needs no gain.
        {"both channels at -18 dBFS", 2, -18, -18, 0.0, 0.126},
        {"both channels at -28 dBFS", 2, -28, -28, 10.0, 0.0398},
        // One silent channel: half the power, 3 dB quieter.
        {"one channel at -18 dBFS", 2, -18, std::nullopt, 3.01, 0.126},
        // Mono is one channel, as other ReplayGain tools count it.
        {"mono at -18 dBFS", 1, -18, std::nullopt, 3.01, 0.126},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> pcm = Sine(48000, 5, c.left, c.right, c.channels);
        LoudnessMeter meter(c.channels, 48000);
        meter.Add(pcm.data(), pcm.size() / c.channels);
        const LoudnessMeter* meters[] = {&meter};
        const std::optional<ReplayGainValue> gain = MeasuredGain(meters);
        ASSERT_TRUE(gain) << c.what;
        EXPECT_NEAR(gain->gainDb, c.gainDb, 0.1) << c.what;
        EXPECT_NEAR(gain->peak, c.peak, 0.002) << c.what;
    }
}

TEST(ReplayGainTest, SilenceAndAudioShorterThanABlockGiveNoGain)
{
    for (const double seconds : {0.0, 0.3, 10.0}) {
        LoudnessMeter meter(2, 44100);
        const std::vector<int16_t> pcm =
            seconds < 1 ? Sine(44100, seconds, -10, -10) : Sine(44100, seconds, std::nullopt);
        meter.Add(pcm.data(), pcm.size() / 2);
        const LoudnessMeter* meters[] = {&meter};
        EXPECT_FALSE(MeasuredGain(meters)) << seconds;
    }
    EXPECT_THROW(LoudnessMeter(0, 44100), std::runtime_error);
}

// Noise whose level jumps every 37 ms, so that a block grid off by a frame
// measures something else.
std::vector<int16_t> Restless(uint32_t rate, double seconds)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1);
    const size_t frames = size_t(rate * seconds);
    const size_t run = rate * 37 / 1000;
    std::vector<int16_t> pcm(frames * 2);
    double level = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (i % run == 0)
            level = std::pow(10.0, -(10 + double(random() % 40)) / 20);
        for (int c = 0; c < 2; ++c)
            pcm[i * 2 + c] = int16_t(std::clamp(std::lrint(8000 * level * noise(random) * (c ? 0.5 : 1)),
                                                -32768L, 32767L));
    }
    return pcm;
}

// Measures pcm in pieces that start at starts (the first at 0), each meter
// led in from LeadInStart, or from the piece itself when aligned is false.
ReplayGainValue InPieces(const std::vector<int16_t>& pcm, uint32_t rate, const std::vector<uint64_t>& starts,
                         bool aligned = true)
{
    const uint64_t frames = pcm.size() / 2;
    std::vector<LoudnessMeter> meters;
    std::vector<const LoudnessMeter*> pointers;
    meters.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : frames;
        const uint64_t from = aligned ? LeadInStart(starts[i], rate) : starts[i];
        LoudnessMeter& meter = meters.emplace_back(2, rate);
        meter.LeadIn(pcm.data() + from * 2, starts[i] - from);
        // In chunks, as the encode loop feeds it.
        for (uint64_t at = starts[i]; at < end; at += 1152)
            meter.Add(pcm.data() + at * 2, std::min<uint64_t>(1152, end - at));
        pointers.push_back(&meter);
    }
    const std::optional<ReplayGainValue> gain = MeasuredGain(pointers);
    EXPECT_TRUE(gain);
    return gain.value_or(ReplayGainValue{});
}

TEST(ReplayGainTest, PiecesOfAStreamMeasureWhatTheWholeStreamMeasures)
{
    // 11025 Hz: libebur128's 100 ms step is rounded (1102.5 -> 1103 frames).
    for (const uint32_t rate : {44100u, 48000u, 11025u}) {
        const std::vector<int16_t> pcm = Restless(rate, 30);
        const ReplayGainValue whole = InPieces(pcm, rate, {0});
        const std::vector<uint64_t> starts{0, 1152 * 97 + 5, uint64_t(rate) * 13 + 1, uint64_t(rate) * 21 + 577};
        const ReplayGainValue pieces = InPieces(pcm, rate, starts);
        // Only the filters' start in each lead-in differs: millionths of a dB.
        EXPECT_NEAR(pieces.gainDb, whole.gainDb, 1e-4) << rate;
        EXPECT_EQ(GainEntries(GainScope::Track, pieces), GainEntries(GainScope::Track, whole)) << rate;
        EXPECT_DOUBLE_EQ(pieces.peak, whole.peak) << rate;
        // Each piece measured on its own grid misses and doubles blocks.
        EXPECT_GT(std::abs(InPieces(pcm, rate, starts, false).gainDb - whole.gainDb), 1e-3) << rate;
    }
}

// Interleaved stereo frames of a vector from a position on.
class VectorReader : public split::PcmReader {
public:
    VectorReader(const std::vector<int16_t>& pcm, uint64_t first) : pcm_(pcm), at_(first * 2) {}
    uint32_t Read(int16_t* into, uint32_t frames) override
    {
        const size_t n = std::min<size_t>(size_t(frames) * 2, pcm_.size() - std::min(at_, pcm_.size()));
        std::copy_n(pcm_.begin() + long(at_), n, into);
        at_ += n;
        return uint32_t(n / 2);
    }

private:
    const std::vector<int16_t>& pcm_;
    size_t at_;
};

TEST(ReplayGainTest, ASplitEncodeMeasuresWhatOneStreamMeasures)
{
    const std::vector<int16_t> pcm = Restless(44100, 70);
    BE_LHV1 config{};
    config.dwStructVersion = 1;
    config.dwStructSize = sizeof(BE_CONFIG);
    config.dwSampleRate = 44100;
    config.nMode = BE_MP3_MODE_JSTEREO;
    config.dwBitrate = 128;
    config.nPreset = LQP_NORMAL_QUALITY;
    PieceLoudness pieces(2, 44100);
    split::SplitRequest request;
    request.config = config;
    request.totalFrames = pcm.size() / 2;
    request.threads = 2;
    request.minPieceSeconds = 5;
    request.maxPieceSeconds = 12;
    request.open = [&](const split::PieceInput& piece) {
        return pieces.Measure(piece, std::make_unique<VectorReader>(pcm, piece.firstFrame));
    };
    request.write = [](const uint8_t*, size_t) {};
    ASSERT_EQ(split::EncodeSplit(request).outcome, split::SplitOutcome::Complete);
    const TrackLoudness measured = pieces.Take();
    ASSERT_GE(measured.meters.size(), 4u);
    std::vector<const LoudnessMeter*> meters;
    for (const LoudnessMeter& meter : measured.meters)
        meters.push_back(&meter);
    const ReplayGainValue whole = InPieces(pcm, 44100, {0});
    const std::optional<ReplayGainValue> split = MeasuredGain(meters);
    ASSERT_TRUE(split);
    EXPECT_NEAR(split->gainDb, whole.gainDb, 1e-4);
    EXPECT_DOUBLE_EQ(split->peak, whole.peak);
}

TEST(ReplayGainTest, MeasuredEntriesReplaceOnlyThoseOfTheirScope)
{
    std::vector<std::pair<std::string, std::string>> entries{
        {"replaygain_track_gain", "+1.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-2.00 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.5"}, {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"}};
    ReplaceGainEntries(entries, GainScope::Track, {-6.524, 0.9885531});
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {"REPLAYGAIN_ALBUM_GAIN", "-2.00 dB"},
                           {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"},
                           {"REPLAYGAIN_TRACK_GAIN", "-6.52 dB"},
                           {"REPLAYGAIN_TRACK_PEAK", "0.988553"}}));
}

std::shared_ptr<const TrackLoudness> Measured(double levelDb, double seconds = 3)
{
    auto track = std::make_shared<TrackLoudness>();
    const std::vector<int16_t> pcm = Sine(44100, seconds, levelDb, levelDb);
    track->meters.emplace_back(2, 44100).Add(pcm.data(), pcm.size() / 2);
    return track;
}

TEST(ReplayGainTest, AnAlbumGetsItsGainWhenItsLastFileEndsAndOnlyWhenAllWereMeasured)
{
    // Files 0, 2, 4 make album "a", 1 and 3 album "b", 5 is no album.
    AlbumGain albums({"a", "b", "a", "b", "a", ""});
    EXPECT_FALSE(albums.FileEnded(0, Measured(-18)));
    EXPECT_FALSE(albums.FileEnded(1, Measured(-20)));
    EXPECT_FALSE(albums.FileEnded(4, Measured(-28)));
    EXPECT_FALSE(albums.FileEnded(3, nullptr)) << "b lost a file";
    EXPECT_FALSE(albums.FileEnded(5, Measured(-18)));
    const auto a = albums.FileEnded(2, Measured(-18));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->files, (std::vector<size_t>{0, 2, 4}));
    // Two thirds of the time at -18 dB and one third at -28 (above the
    // relative gate): the mean power, where one -18 dB file would need none.
    const double power = (2 * std::pow(10, -1.8) + std::pow(10, -2.8)) / 3;
    EXPECT_NEAR(a->value.gainDb, -18 - 10 * std::log10(power), 0.1);
    EXPECT_NEAR(a->value.peak, std::pow(10, -18 / 20.0), 0.002);
}

// The track gain and peak FFmpeg's MP3 reader finds in the LAME header frame.
std::optional<AVReplayGain> HeaderGain(const std::string& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
        return std::nullopt;
    std::optional<AVReplayGain> found;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams > 0) {
        size_t size = 0;
        if (const uint8_t* data =
                av_stream_get_side_data(context->streams[0], AV_PKT_DATA_REPLAYGAIN, &size);
            data && size >= sizeof(AVReplayGain))
            found = *reinterpret_cast<const AVReplayGain*>(data);
    }
    avformat_close_input(&context);
    return found;
}

TEST(ReplayGainTest, HeaderFrameCarriesTheTrackGainAsLameWritesIt)
{
    QTemporaryDir dir;
    const std::string source = dir.filePath("a.wav").toStdString();
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, 440));
    for (const double gain : {-7.34, 4.96}) {
        EncodeJob job;
        job.source = source;
        job.output = dir.filePath("a.mp3").toStdString();
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = 44100;
        job.tags.enabled = false;
        ASSERT_EQ(EncodeFile(job, {}, [] { return false; }).result, EncodeResult::Complete);
        ASSERT_EQ(WriteHeaderGain(job.output, {gain, 0.75}), "");
        const std::optional<AVReplayGain> read = HeaderGain(job.output);
        ASSERT_TRUE(read) << gain;
        EXPECT_NEAR(read->track_gain / 100000.0, gain, 0.051) << gain;
        EXPECT_NEAR(read->track_peak / 100000.0, 0.75, 1e-4) << gain;
        // The audio is as it was: the file still decodes whole.
        EXPECT_TRUE(DecodeAudio(job.output).ok);
    }
    const std::string wav = source;
    EXPECT_NE(WriteHeaderGain(wav, {1, 1}), "") << "a file without a LAME header frame is refused";
    EXPECT_NE(WriteHeaderGain(dir.filePath("none.mp3").toStdString(), {1, 1}), "");
}

} // namespace
