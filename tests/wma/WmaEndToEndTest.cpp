// The staging over the real asfread library: WMA fixtures in, MP3 out, the
// MP3 decoded again and compared with the tones that made the fixtures.
#include "WmaTestSupport.h"

#include "encoder/run/EncodeFile.h"
#include "encoder/EncoderConfig.h"
#include "Exception.h"
#include "LibraryLookup.h"
#include "TestAudio.h"
#include "encoder/source/WaveFormat.h"
#include "encoder/wma/asfread.h"
#include "encoder/wma/wmaexmain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wmatest;

namespace {

const std::string LibraryFixtures = ZOTA_WMA_FIXTURES;
const std::string OwnFixtures = std::string(ZOTA_TEST_SOURCE_DIR) + "/fixtures";

// One call of the progress callback, kept in order so that a test can check the sequence
// afterwards.
struct ProgressCall {
    uint32_t position;
    uint32_t total;
    bool decoding;
};

class WmaEndToEnd : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(LoadAsfreadFrom(ASFREAD_LIBRARY_PATH)); }
    void TearDown() override
    {
        // Checked after each test of this fixture and those derived from it, so a stopped or
        // failed encode must clean up its work files just as a complete one does.
        EXPECT_EQ(sandbox_.ZotaFiles(), 0);
        EXPECT_EQ(DeletedFilesOpenIn(sandbox_.TempFolder()), 0);
        EndAsfreadBinding();
    }

    std::string OutputPath() const { return sandbox_.Root() + "/out.mp3"; }

    // Takes rate and channel count from the source, which lets the tests expect the same two
    // values in the MP3.
    static TEncoderConfig ConfigFor(const TSourceInfo& info)
    {
        TEncoderConfig config = DefaultEncoderConfig();
        config.dwSampleRate = info.nSamplesPerSec;
        config.nMode = info.nChannels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;
        return config;
    }

    // Encodes source to OutputPath() and records each progress call. A stop flag answers the first
    // call of its phase already, so the encode is asked to stop there. If a call throws,
    // outputSize_ keeps its earlier value, -1 in a fresh test.
    bool Stage(const std::string& source, std::vector<ProgressCall>& calls,
               bool stopDecoding = false, bool stopEncoding = false)
    {
        TSourceInfo info{};
        GetWmaSourceInfo(source, info);
        const Fd out(OpenOutput(OutputPath()));
        const TEncodeProgressEvent progress = [&](uint32_t position, uint32_t total, int in, int,
                                                  bool& stop) {
            // An input count of -1 marks a call from the decoding phase; other values come from
            // the encoder.
            const bool decoding = in == -1;
            calls.push_back({position, total, decoding});
            stop = decoding ? stopDecoding : stopEncoding;
        };
        const bool result = EncodeWmaFile(source, out.get(), progress, ConfigFor(info));
        outputSize_ = FileSize(out.get());
        return result;
    }

    Sandbox sandbox_;
    long long outputSize_ = -1;
};

// What the tone in a WMA file must measure as. For mono files rightHz is 0 and is not looked at.
struct Fixture {
    const char* file;
    int rate;
    int channels;
    double seconds;
    double leftHz;
    double rightHz;
};

class WmaFixture : public WmaEndToEnd, public ::testing::WithParamInterface<Fixture> {};

TEST_P(WmaFixture, BecomesAnMp3OfTheSameToneAndLength)
{
    const Fixture& f = GetParam();
    const std::string source = LibraryFixtures + "/" + f.file;
    TSourceInfo info{};
    GetWmaSourceInfo(source, info);
    EXPECT_EQ(info.nChannels, f.channels);
    EXPECT_EQ(int(info.nSamplesPerSec), f.rate);
    EXPECT_EQ(info.wBitsPerSample, 16);
    // The duration is in milliseconds: 1.5 s must come back as 1450 to 1550.
    EXPECT_NEAR(GetWmaDuration(source), f.seconds * 1000, 50);

    std::vector<ProgressCall> calls;
    ASSERT_TRUE(Stage(source, calls));
    EXPECT_EQ(sandbox_.Questions(), 0) << sandbox_.Log();
    // While decoding, a total of 0 is accepted, whatever the position; while encoding, the
    // position must stay within the total.
    for (const auto& c : calls)
        EXPECT_TRUE(c.decoding ? c.position <= c.total || c.total == 0 : c.position <= c.total);

    const auto audio = zota::test::DecodeAudio(OutputPath());
    ASSERT_TRUE(audio.ok) << audio.error;
    EXPECT_EQ(audio.sampleRate, f.rate);
    EXPECT_EQ(audio.channels, f.channels);
    // The MP3 carries the encoder's start delay and the padding of its last frame.
    EXPECT_NEAR(audio.Seconds(), f.seconds, 0.1);
    EXPECT_NEAR(zota::test::DominantFrequency(audio.Channel(0), audio.sampleRate), f.leftHz, 5.0);
    // Left and right carry different tones, 440 and 880 Hz, so swapped or mixed channels would be
    // noticed.
    if (f.channels == 2) {
        EXPECT_NEAR(zota::test::DominantFrequency(audio.Channel(1), audio.sampleRate), f.rightHz,
                    5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Library, WmaFixture,
    ::testing::Values(Fixture{"v1_mono_22050.wma", 22050, 1, 1.5, 440, 0},
                      Fixture{"v1_stereo_44100.wma", 44100, 2, 2.0, 440, 880},
                      Fixture{"v2_mono_32000.wma", 32000, 1, 2.0, 440, 0},
                      Fixture{"v2_stereo_44100.wma", 44100, 2, 2.0, 440, 880},
                      Fixture{"v2_stereo_48000.wma", 48000, 2, 1.5, 440, 880},
                      Fixture{"v2_mono_22050.wma", 22050, 1, 1.0, 440, 0},
                      Fixture{"short_v2_stereo_44100.wma", 44100, 2, 0.4, 440, 880},
                      // The library reads the last audio stream.
                      Fixture{"two_audio.wma", 22050, 1, 1.0, 1000, 0}),
    [](const auto& info) {
        std::string name = info.param.file;
        // gtest allows only letters, digits and underscores in these names, so the extension goes:
        // "v2_mono_32000.wma" becomes "v2_mono_32000".
        return name.substr(0, name.find('.'));
    });

TEST_F(WmaEndToEnd, ProgressRunsToHalfWhileDecodingThenToTheEnd)
{
    std::vector<ProgressCall> calls;
    ASSERT_TRUE(Stage(OwnFixtures + "/long_v2_stereo_44100.wma", calls));
    ASSERT_FALSE(calls.empty());
    size_t decoding = 0;
    // Counts the leading decoding calls; this index splits the list into the two phases for the
    // checks below.
    while (decoding < calls.size() && calls[decoding].decoding)
        ++decoding;
    ASSERT_GE(decoding, 2u);
    ASSERT_GE(calls.size() - decoding, 2u) << "the encoder reports after the decode";
    // Eight seconds of 16-bit stereo at 4 bytes a frame: 8 * 44100 * 4 = 1411200 bytes. Decoding
    // reports against this figure, encoding against the size really decoded, which may differ by
    // 0.05 s of sound, 8820 bytes.
    const uint32_t estimate = 8 * 44100 * 4;
    const uint32_t decoded = calls.back().total;
    EXPECT_NEAR(double(decoded), 8 * 44100 * 4, 44100 * 4 * 0.05);
    uint32_t last = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const ProgressCall& c = calls[i];
        EXPECT_EQ(c.total, i < decoding ? estimate : decoded);
        // Strictly greater, starting from 0: the first call must already show progress, and no
        // position may repeat or fall back, even where the total changes between the phases.
        EXPECT_GT(c.position, last);
        // Both phases share one scale. With 1411200 bytes decoded, decoding may reach 705600 at
        // most, and encoding must lie above that and end no higher than 1411200.
        EXPECT_LE(c.position, i < decoding ? decoded / 2 : decoded);
        if (i >= decoding) {
            EXPECT_GT(c.position, decoded / 2);
        }
        last = c.position;
    }
}

TEST_F(WmaEndToEnd, StopDuringDecodingGivesFalseAndNoMp3)
{
    std::vector<ProgressCall> calls;
    EXPECT_FALSE(Stage(OwnFixtures + "/long_v2_stereo_44100.wma", calls, true, false));
    // The first callback asks for the stop, so a second call would mean the request was ignored.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].decoding);
    // Encoding starts only after the decode, so the output file is open but still empty.
    EXPECT_EQ(outputSize_, 0);
}

TEST_F(WmaEndToEnd, StopDuringEncodingGivesFalseAndAShorterMp3)
{
    std::vector<ProgressCall> calls;
    EXPECT_FALSE(Stage(OwnFixtures + "/long_v2_stereo_44100.wma", calls, false, true));
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.back().decoding);
    const auto audio = zota::test::DecodeAudio(OutputPath());
    ASSERT_TRUE(audio.ok) << audio.error;
    // The MP3 must stay playable up to the stop. The source lasts 8 s, so a length between 2 and 6
    // s shows that encoding had begun and was cut well before its end.
    EXPECT_GT(audio.Seconds(), 2.0);
    EXPECT_LT(audio.Seconds(), 6.0);
}

// The program keeps the binding from start-up to its end; the library is found
// the way the program finds it (here: ../lib beside the test's bin folder).
TEST(WmaStartUp, BindingLoadsTheLibraryWhenWmvcoreIsRecentEnough)
{
    // Drops any binding still in place, so that the library found below is the one AsfreadBinding
    // loads itself.
    EndAsfreadBinding();
    if (!HasWindowsMediaCore9())
        GTEST_SKIP() << "no wmvcore of version 9 or later beside this program";
    {
        // Needs a name: a temporary would end the binding before the next line. The closing brace
        // ends it, which the last check relies on.
        const AsfreadBinding binding;
        EXPECT_TRUE(AsfreadAvailable());
        EXPECT_EQ(GetWmaSampleRate(LibraryFixtures + "/v2_stereo_48000.wma"), 48000u);
    }
    EXPECT_FALSE(AsfreadAvailable());
}

// Damaged or foreign files: the queries raise, the staging logs the failure
// and encodes what it could decode.
struct BadFile {
    const char* file;
    int decodedAtMost; // seconds of audio in the file
};

class WmaBadFile : public WmaEndToEnd, public ::testing::WithParamInterface<BadFile> {};

// The staging used to log the failure and encode the part decoded so far, so
// a damaged file passed for a complete one.
TEST_P(WmaBadFile, QueriesRaiseAndTheStagingFailsTheFile)
{
    const std::string source = LibraryFixtures + "/" + GetParam().file;
    // This file's header is whole and its damage shows only during decoding, so the queries are
    // not expected to raise for it.
    const bool headerReadable = std::string(GetParam().file) == "truncated_data.wma";
    if (!headerReadable) {
        TSourceInfo info{};
        EXPECT_THROW(GetWmaSourceInfo(source, info), EOleSysError);
        EXPECT_THROW(EstimateWmaPcmSize(source), EOleSysError);
    }
    const Fd out(OpenOutput(OutputPath()));
    // The defaults are used as they are, since asking the source for its rate and channels would
    // raise for most of these files.
    TEncoderConfig config = DefaultEncoderConfig();
    // Caught by hand because the message is examined too: it must still name the original
    // exception class. An exception of another type escapes and fails the test.
    try {
        EncodeWmaFile(source, out.get(), {}, config);
        ADD_FAILURE() << "a damaged file passed";
    } catch (const EEncodeFailed& e) {
        EXPECT_NE(std::string(e.what()).find("EOleSysError: "), std::string::npos) << e.what();
    }
    // The caller reports; the staging asks nothing.
    EXPECT_EQ(sandbox_.Questions(), 0);

    // A whole encode used to raise for a header the reader refuses, which
    // ended the window's run before the files after it: now it fails this
    // file alone, by name.
    EncodeJob job;
    job.source = source;
    job.output = sandbox_.Root() + "/whole.mp3";
    job.config = config;
    EncodeVerdict verdict;
    // The assignment sits inside the macro so that the verdict can be read afterwards; a throw
    // ends the test here.
    ASSERT_NO_THROW(verdict = EncodeFile(job, {}, {}));
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    // rfind from position 0 can match only at the very start, so this tests that the reason begins
    // with the source path and a colon.
    EXPECT_EQ(verdict.reason.rfind(source + ": ", 0), 0u) << verdict.reason;
    EXPECT_EQ(sandbox_.Questions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Library, WmaBadFile,
                         ::testing::Values(BadFile{"text.wma", 0}, BadFile{"truncated_header.wma", 0},
                                           BadFile{"truncated_data.wma", 1},
                                           BadFile{"missing.wma", 0}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
