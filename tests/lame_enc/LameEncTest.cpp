// The BladeEnc-style entry points: exact result codes for bad calls, and
// streams whose output decodes to what went in.
#include "Mp3Frames.h"
#include "TestAudio.h"
#include "lame_enc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace zota::test;

namespace {

// The baseline the other configurations are derived from. The braces zero the whole structure
// first, so fields not set here, such as the VBR switches and the maximum bitrate, start as off or
// 0.
BE_CONFIG Config(uint32_t rate = 44100, int32_t mode = BE_MP3_MODE_STEREO, uint32_t kbps = 128)
{
    BE_CONFIG config{};
    config.dwConfig = BE_CONFIG_LAME;
    config.LHV1.dwStructVersion = 1;
    config.LHV1.dwStructSize = sizeof(BE_CONFIG);
    config.LHV1.dwSampleRate = rate;
    config.LHV1.nMode = mode;
    config.LHV1.dwBitrate = kbps;
    config.LHV1.nPreset = LQP_NORMAL_QUALITY;
    return config;
}

// With VBR on, dwBitrate is the lowest rate allowed and no longer the constant one, hence 32 here.
// The maximum stays 0, which beInitStream accepts, while an impossible one such as 999 is refused.
BE_CONFIG VbrConfig(int32_t quality = 4)
{
    BE_CONFIG config = Config();
    config.LHV1.bEnableVBR = config.LHV1.bWriteVBRHeader = -1;
    config.LHV1.nVBRQuality = quality;
    config.LHV1.dwBitrate = 32;
    return config;
}

// An open stream, closed at the end of the test unless the test closed it.
struct Stream {
    explicit Stream(const BE_CONFIG& config)
    {
        // Nothing is asserted here, so a test must look at rc before it uses the stream. The
        // members already hold their defaults when this runs.
        rc = beInitStream(&config, &samples, &bufferSize, &handle);
        output.resize(bufferSize);
    }
    ~Stream()
    {
        // A failed beInitStream leaves the handle null, and so does Close, so neither ends in
        // another beCloseStream call.
        if (handle)
            beCloseStream(handle);
    }
    // Clears the handle before closing, so the destructor can't close the same stream again. A
    // test that needs the old value afterwards must copy it first.
    BE_ERR Close() { return beCloseStream(std::exchange(handle, nullptr)); }

    BE_ERR rc = BE_ERR_SUCCESSFUL;
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM handle = nullptr;
    // Sized to what beInitStream asked for; both encoding and flushing write here, and the bytes
    // are valid only up to the count returned.
    std::vector<uint8_t> output;
};

// Encodes seconds of an interleaved tone through a whole stream and returns the MP3.
std::vector<uint8_t> EncodeTone(const BE_CONFIG& config, double seconds, double hz)
{
    Stream stream(config);
    EXPECT_EQ(stream.rc, BE_ERR_SUCCESSFUL);
    // Samples are counted across channels and frames per moment in time, so this factor converts
    // between them; joint stereo has two channels as well.
    const uint32_t channels = config.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const auto frames = int64_t(seconds * config.LHV1.dwSampleRate);
    std::vector<int16_t> pcm(stream.samples);
    std::vector<uint8_t> mp3;
    // A stereo chunk is 2304 / 2 = 1152 frames. One second at 44100 Hz takes 38 full chunks (43776
    // frames) and a last one of 324 frames, passed as 648 samples.
    for (int64_t start = 0; start < frames; start += stream.samples / channels) {
        const int64_t count = std::min<int64_t>(stream.samples / channels, frames - start);
        // The phase comes from start + i, not from i alone, so the sine runs on without a jump at
        // chunk borders; a jump would add clicks and other frequencies. Both channels get the same
        // value, at half of full scale.
        for (int64_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                pcm[size_t(i * channels + c)] = int16_t(std::lrint(
                    16384 * std::sin(2 * M_PI * hz * double(start + i) / config.LHV1.dwSampleRate)));
        uint32_t written = 0;
        EXPECT_EQ(beEncodeChunk(stream.handle, uint32_t(count * channels), pcm.data(),
                                stream.output.data(), &written),
                  BE_ERR_SUCCESSFUL);
        mp3.insert(mp3.end(), stream.output.begin(), stream.output.begin() + written);
    }
    uint32_t written = 0;
    // The encoder holds samples back between calls, so the stream must be flushed before it is
    // closed or the end of the tone is lost. For VBR the flush is also what makes the header
    // figures final.
    EXPECT_EQ(beDeinitStream(stream.handle, stream.output.data(), &written), BE_ERR_SUCCESSFUL);
    mp3.insert(mp3.end(), stream.output.begin(), stream.output.begin() + written);
    EXPECT_EQ(stream.Close(), BE_ERR_SUCCESSFUL);
    return mp3;
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A path that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BeVersion, ReportsLayerAndEngineVersions)
{
    EXPECT_EQ(beVersion(nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
    BE_VERSION version;
    // Filled with a value other than zero, so a field the call leaves alone can't match by chance,
    // and the length checks below show that the homepage text is terminated within its array.
    std::memset(&version, 0xAB, sizeof version);
    EXPECT_EQ(beVersion(&version), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(version.byDLLMajorVersion, 1);
    EXPECT_EQ(version.byDLLMinorVersion, 32);
    EXPECT_EQ(version.byMajorVersion, 3);
    EXPECT_EQ(version.byMinorVersion, 100);
    EXPECT_GT(std::strlen(version.zHomepage), 0u);
    EXPECT_LT(std::strlen(version.zHomepage), sizeof version.zHomepage);
}

struct InitCase {
    const char* name;
    BE_CONFIG config;
    BE_ERR expected;
};

// Changes one field of a copy, so a case can be written inline in the parameter list. The lambda
// must capture nothing, as only then does it convert to a plain function pointer.
BE_CONFIG With(BE_CONFIG config, void (*change)(BE_CONFIG&))
{
    change(config);
    return config;
}

class BeInitStreamRefuses : public ::testing::TestWithParam<InitCase> {};

TEST_P(BeInitStreamRefuses, WithTheExactCodeAndNoStream)
{
    const InitCase c = GetParam();
    uint32_t samples = 0, bufferSize = 0;
    // Starts as a non-null value that is never used as a stream, so the null seen afterwards must
    // have been written by the failing call.
    auto* const sentinel = reinterpret_cast<HBE_STREAM>(0x1);
    HBE_STREAM stream = sentinel;
    EXPECT_EQ(beInitStream(&c.config, &samples, &bufferSize, &stream), c.expected);
    EXPECT_EQ(stream, nullptr);
}

// Each case differs from a working configuration in one field. An unsupported kind has its own
// code, and the other faults share the parameter one. Bitrate 100 is a plausible number that Layer
// III has no entry for: it falls between 96 and 112.
INSTANTIATE_TEST_SUITE_P(
    Configs, BeInitStreamRefuses,
    ::testing::Values(
        InitCase{"Mp3Kind", With(Config(), [](BE_CONFIG& c) { c.dwConfig = BE_CONFIG_MP3; }),
                 BE_ERR_INVALID_FORMAT},
        InitCase{"UnknownKind", With(Config(), [](BE_CONFIG& c) { c.dwConfig = 7; }),
                 BE_ERR_INVALID_FORMAT},
        InitCase{"RateZero", Config(0), BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"Bitrate999", Config(44100, BE_MP3_MODE_STEREO, 999),
                 BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"BitrateZero", Config(44100, BE_MP3_MODE_STEREO, 0),
                 BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"BitrateNotLayerThree", Config(44100, BE_MP3_MODE_STEREO, 100),
                 BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"ModeFour", Config(44100, 4), BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"NegativeMode", Config(44100, -1), BE_ERR_INVALID_FORMAT_PARAMETERS},
        InitCase{"VbrMaximum999",
                 With(VbrConfig(), [](BE_CONFIG& c) { c.LHV1.dwMaxBitrate = 999; }),
                 BE_ERR_INVALID_FORMAT_PARAMETERS}),
    [](const auto& info) { return std::string(info.param.name); });

// One pointer at a time is null while the others are good, so each check is reached on its own.
TEST(BeInitStream, NullArgumentsAreRefused)
{
    const BE_CONFIG config = Config();
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = nullptr;
    EXPECT_EQ(beInitStream(nullptr, &samples, &bufferSize, &stream),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beInitStream(&config, nullptr, &bufferSize, &stream),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beInitStream(&config, &samples, nullptr, &stream),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beInitStream(&config, &samples, &bufferSize, nullptr),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
}

TEST(BeInitStream, ChunkIs1152FramesOfTheModesChannels)
{
    for (const int32_t mode : {BE_MP3_MODE_STEREO, BE_MP3_MODE_JSTEREO, BE_MP3_MODE_MONO}) {
        Stream stream(Config(44100, mode));
        ASSERT_EQ(stream.rc, BE_ERR_SUCCESSFUL);
        EXPECT_EQ(stream.samples, mode == BE_MP3_MODE_MONO ? 1152u : 2304u);
        // The room the LAME interface asks for in the worst case: 1.25 times the frames plus 7200
        // bytes, here 1440 + 7200 = 8640.
        EXPECT_GE(stream.bufferSize, 1152u * 5 / 4 + 7200);
        EXPECT_NE(stream.handle, nullptr);
    }
}

TEST(BeInitStream, RateTheOutputCannotCarryIsLoweredNotRefused)
{
    // The program's default 128 kbit/s must still encode an 8 kHz recording.
    const std::vector<uint8_t> mp3 = EncodeTone(Config(8000), 0.5, 500);
    QTemporaryDir dir;
    const std::string path = dir.filePath("low.mp3").toStdString();
    WriteFile(path, mp3);
    const Mp3Scan scan = ScanMp3(path);
    ASSERT_TRUE(scan.ok);
    // The sample rate must be kept, so it is the bitrate that gives way.
    EXPECT_EQ(scan.sampleRate, 8000);
    EXPECT_LE(scan.maxBitrateKbps, 128);
}

TEST(StreamCalls, BadHandlesAndArgumentsGiveExactCodes)
{
    std::vector<int16_t> pcm(2304);
    // Matches the least buffer size for one chunk, 1152 * 5 / 4 + 7200.
    std::vector<uint8_t> out(8640);
    uint32_t written = 0;
    // A real address, but not one beInitStream ever returned, so testing for null is not enough to
    // refuse it.
    auto* const bogus = reinterpret_cast<HBE_STREAM>(&pcm);

    EXPECT_EQ(beEncodeChunk(nullptr, 2304, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beEncodeChunk(bogus, 2304, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beDeinitStream(nullptr, out.data(), &written), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beDeinitStream(bogus, out.data(), &written), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beCloseStream(nullptr), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beCloseStream(bogus), BE_ERR_INVALID_HANDLE);

    // From here the handle is good and the other arguments are wrong, which gives the parameter
    // code instead of the handle one. The refused calls must leave the stream usable, as the later
    // successful ones show.
    Stream stream(Config());
    ASSERT_EQ(stream.rc, BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beEncodeChunk(stream.handle, 2304, pcm.data(), nullptr, &written),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beEncodeChunk(stream.handle, 2304, pcm.data(), out.data(), nullptr),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beEncodeChunk(stream.handle, 2304, nullptr, out.data(), &written),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    // More than one chunk could overrun the caller's output buffer.
    EXPECT_EQ(beEncodeChunk(stream.handle, 2306, pcm.data(), out.data(), &written),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    // Set to a non-zero value so that the 0 below proves the call stored its result. With no
    // samples to read, a null sample pointer is allowed.
    written = 99;
    EXPECT_EQ(beEncodeChunk(stream.handle, 0, nullptr, out.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(written, 0u);
    // Refused flushes must not count as the flush, or the correct one that follows would fail.
    EXPECT_EQ(beDeinitStream(stream.handle, nullptr, &written), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beDeinitStream(stream.handle, out.data(), nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);

    EXPECT_EQ(beDeinitStream(stream.handle, out.data(), &written), BE_ERR_SUCCESSFUL);
    // A flushed stream takes no more samples and no second flush.
    EXPECT_EQ(beEncodeChunk(stream.handle, 2304, pcm.data(), out.data(), &written),
              BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beDeinitStream(stream.handle, out.data(), &written), BE_ERR_INVALID_HANDLE);

    // Kept because Close sets stream.handle to null; the calls below must refuse the old non-null
    // value.
    const HBE_STREAM closed = stream.handle;
    EXPECT_EQ(stream.Close(), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(closed), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(beEncodeChunk(closed, 2304, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
}

// Also covers numbers without a preset of their own: 99 must encode as well as the known ones.
struct PresetCase {
    const char* name;
    int32_t preset;
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, KeepBitrateModeAndTone)
{
    // 320 kbit/s fits only a 32 kHz or higher output: no preset may lower the rate.
    BE_CONFIG config = Config(44100, BE_MP3_MODE_JSTEREO, 320);
    config.LHV1.nPreset = GetParam().preset;
    QTemporaryDir dir;
    const std::string path = dir.filePath("preset.mp3").toStdString();
    WriteFile(path, EncodeTone(config, 0.5, 1000));
    const Mp3Scan scan = ScanMp3(path);
    ASSERT_TRUE(scan.ok);
    // Equal lowest and highest rates show that the stream stayed at a constant bitrate and that
    // the preset did not replace the one asked for.
    EXPECT_EQ(scan.minBitrateKbps, 320);
    EXPECT_EQ(scan.maxBitrateKbps, 320);
    EXPECT_EQ(scan.sampleRate, 44100);
    const DecodedAudio audio = DecodeAudio(path);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.channels, 2);
    // Lossy coding changes the samples, so the pitch is compared, with 20 Hz of room, and not the
    // values.
    EXPECT_NEAR(DominantFrequency(audio.Channel(0), audio.sampleRate), 1000, 20);
}

INSTANTIATE_TEST_SUITE_P(All, Presets,
                         ::testing::Values(PresetCase{"Default", 0}, PresetCase{"Normal", 1},
                                           PresetCase{"High", 2}, PresetCase{"Low", 3},
                                           PresetCase{"Voice", 4}, PresetCase{"Unknown", 99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Presets, VoiceDropsWhatSpeechDoesNotNeed)
{
    QTemporaryDir dir;
    // Encodes a 13 kHz tone, far above what speech needs, and returns how much of it is left after
    // decoding. Both calls reuse one path; opening it for writing discards the earlier file.
    const auto level = [&dir](int32_t preset) {
        BE_CONFIG config = Config(44100, BE_MP3_MODE_STEREO, 128);
        config.LHV1.nPreset = preset;
        const std::string path = dir.filePath("high.mp3").toStdString();
        WriteFile(path, EncodeTone(config, 0.5, 13000));
        return Rms(DecodeAudio(path).Channel(0));
    };
    // A sine at half of full scale has an RMS of about 0.35, so more than 0.2 means the tone came
    // through and less than 0.02 means it is practically gone.
    EXPECT_GT(level(LQP_NORMAL_QUALITY), 0.2);
    EXPECT_LT(level(LQP_VOICE), 0.02);
}

// A VBR minimum of 0 is LAME's own lowest rate, as the lame command leaves it;
// a quiet tone then gets frames below the 128 kbit/s an explicit minimum holds.
TEST(BeInitStream, VbrMinimumZeroLeavesTheLowestRateToLame)
{
    QTemporaryDir dir;
    // Only the minimum differs between the two calls, so a different lowest frame rate must come
    // from it.
    const auto lowest = [&](uint32_t minimum) {
        BE_CONFIG config = VbrConfig();
        config.LHV1.dwBitrate = minimum;
        const std::string path = dir.filePath("min.mp3").toStdString();
        WriteFile(path, EncodeTone(config, 1.0, 440));
        const Mp3Scan scan = ScanMp3(path);
        EXPECT_TRUE(scan.ok) << minimum;
        return scan.minBitrateKbps;
    };
    EXPECT_LT(lowest(0), 128);
    EXPECT_GE(lowest(128), 128);
}

class VbrHeader : public ::testing::Test {
protected:
    // Must be declared before path, whose initialiser uses it: members are set up in the order of
    // declaration.
    QTemporaryDir dir;
    const std::string path = dir.filePath("vbr.mp3").toStdString();
};

TEST_F(VbrHeader, RewrittenWithTheFinalFrameCountAndSize)
{
    WriteFile(path, EncodeTone(VbrConfig(), 1.0, 440));
    const Mp3Scan before = ScanMp3(path);
    ASSERT_TRUE(before.ok);
    EXPECT_TRUE(before.firstFrameAllZero); // placeholder until the rewrite
    ASSERT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_SUCCESSFUL);

    const Mp3Scan after = ScanMp3(path);
    ASSERT_TRUE(after.hasTag);
    // LAME marks the tag "Info" for constant bitrate and "Xing" for variable; this stream must
    // carry the second.
    EXPECT_FALSE(after.tagIsInfo);
    // The tag replaces the placeholder frame in place, so no frame is added. The frame holding the
    // tag is left out of the tag's own count, hence the 1 below, while the byte count covers the
    // whole file.
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.tagFrames, uint32_t(after.frames - 1));
    EXPECT_EQ(after.tagBytes, uint32_t(ReadFile(path).size()));
    const DecodedAudio audio = DecodeAudio(path);
    ASSERT_TRUE(audio.ok);
    EXPECT_NEAR(audio.Seconds(), 1.0, 0.05); // players show the true duration
}

TEST_F(VbrHeader, OnlyForTheLastStreamThisThreadClosedWithAHeader)
{
    WriteFile(path, EncodeTone(VbrConfig(), 0.2, 440));
    // Another thread closed nothing: it has no header to write.
    BE_ERR otherThread = BE_ERR_SUCCESSFUL;
    // Joined within the same statement, so the result is complete when it is read on the next
    // line.
    std::thread([&] { otherThread = beWriteVBRHeader(path.c_str()); }).join();
    EXPECT_EQ(otherThread, BE_ERR_INVALID_HANDLE);

    // A later stream without the header replaces it with nothing.
    EncodeTone(Config(), 0.1, 440);
    EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE);
    // A refused call must not have touched the file, which still has its placeholder.
    EXPECT_TRUE(ScanMp3(path).firstFrameAllZero);

    // So does a VBR stream closed without its flush: its figures are not final.
    {
        // The inner scope ends the stream through the destructor, which closes it without
        // beDeinitStream.
        Stream unfinished(VbrConfig());
        ASSERT_EQ(unfinished.rc, BE_ERR_SUCCESSFUL);
    }
    EXPECT_EQ(beWriteVBRHeader(path.c_str()), BE_ERR_INVALID_HANDLE);
}

TEST_F(VbrHeader, BadPathsAndForeignFilesAreLeftAlone)
{
    // Leaves a finished header waiting on this thread, so the refusals below are due to the path
    // or the file; with no header waiting the code would be BE_ERR_INVALID_HANDLE.
    EncodeTone(VbrConfig(), 0.2, 440);
    EXPECT_EQ(beWriteVBRHeader(nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
    EXPECT_EQ(beWriteVBRHeader(dir.filePath("missing.mp3").toStdString().c_str()),
              BE_ERR_INVALID_FORMAT_PARAMETERS);
    const std::string text = dir.filePath("notes.txt").toStdString();
    // Longer than any Layer III frame, so the file can't be refused just for being too short; its
    // content has to be looked at.
    const std::string content(4000, 'x');
    std::ofstream(text) << content;
    EXPECT_EQ(beWriteVBRHeader(text.c_str()), BE_ERR_INVALID_FORMAT_PARAMETERS);
    const std::vector<uint8_t> after = ReadFile(text);
    EXPECT_EQ(std::string(after.begin(), after.end()), content);
}

TEST(Streams, ConcurrentStreamsOnTwoThreadsAreIndependent)
{
    // Encoded with no other stream open, as the reference. Byte-for-byte equality below means that
    // no encoder state may be shared between streams.
    const std::vector<uint8_t> alone = EncodeTone(VbrConfig(2), 0.5, 700);
    std::vector<uint8_t> first, second;
    std::thread a([&] { first = EncodeTone(VbrConfig(2), 0.5, 700); });
    std::thread b([&] { second = EncodeTone(VbrConfig(2), 0.5, 700); });
    // Both threads must be done before the vectors are compared, since each writes one of them.
    a.join();
    b.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

} // namespace
