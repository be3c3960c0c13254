/*
 * Runs the public asfread calls end to end against real audio files and checks the result codes,
 * the decoded sound and the number of open descriptors. AsfreadApi wraps its tests in an Init and
 * DeInit pair, while the AsfreadCycle tests make those calls themselves because the pairing is
 * what they check. A typical test goes SetParams, Open, queries, then ReadSamples with Collect as
 * the callback. Collect gets no context argument, so what it sees goes into one global collector,
 * which SetUp resets and the test body inspects after the read.
 */
#include "asfread/asfread.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "TestAudio.h"
#include "TestFiles.h"
#include "platform/com/HResult.h"
#include "platform/wmvcore/WmvCore.h"

using namespace asfread_test;

namespace {

// What the sample callback saw; the callback is a plain function.
struct Collector {
    std::vector<uint8_t> pcm;
    // Counts the closing null call as well as the calls with data.
    int calls = 0;
    int nullCalls = 0;
    // Stays set once a block has come after the null call, so a single late block is still known
    // at the end.
    bool dataAfterNull = false;
    int stopAtCall = 0; // return 1 on this call (1-based), 0 never
};
// Shared by every test in the process. A test that reads twice and wants separate results must
// reset it between the reads.
Collector collector;

int32_t Collect(const uint8_t* data, uint32_t length)
{
    ++collector.calls;
    // A null pointer marks the end of the data and must come with a length of zero.
    if (data == nullptr) {
        EXPECT_EQ(length, 0u);
        ++collector.nullCalls;
    } else {
        if (collector.nullCalls > 0)
            collector.dataAfterNull = true;
        // The bytes are copied, so checks made after the read don't depend on how long the library
        // keeps its buffer.
        collector.pcm.insert(collector.pcm.end(), data, data + length);
    }
    // The count is already at least 1 here, so a stopAtCall of 0 never matches and the read goes
    // on to its end.
    return collector.calls == collector.stopAtCall ? 1 : 0;
}

// Each test runs one library cycle and ends it whatever happens.
class AsfreadApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the test body, or a stop request and samples left by an earlier test
        // would carry over.
        collector = Collector{};
        // A fatal failure here makes googletest skip the test body, but TearDown still runs.
        ASSERT_EQ(asfread_Init(), S_OK);
    }
    // Expects the library to be initialised, so a test that calls DeInit itself has to call Init
    // again before it returns.
    void TearDown() override { EXPECT_EQ(asfread_DeInit(), S_OK); }

    static WAVEFORMATEX Format()
    {
        WAVEFORMATEX format{};
        // Goes in as the capacity of the destination and comes back as the size of the format
        // block, which is 18 bytes for a WAVEFORMATEX without extra data.
        uint32_t length = sizeof format;
        EXPECT_EQ(asfread_GetOutputParams(&format, &length), S_OK);
        EXPECT_EQ(length, 18u);
        return format;
    }

    // The value is in units of 100 ns, so 1.5 seconds reads as 15000000.
    static uint64_t Duration()
    {
        uint64_t duration = 0;
        // Not a capacity, unlike the length in Format(): zero goes in and all eight bytes are
        // still expected back.
        uint16_t length = 0;
        EXPECT_EQ(asfread_GetHeaderAttr(u"Duration", &duration, &length), S_OK);
        EXPECT_EQ(length, 8u);
        return duration;
    }
};

// One fixture and what it must decode to. The length in seconds is compared with a tolerance of
// 0.05, the rate and channel count exactly.
struct DecodeCase {
    const char* file;
    int rate;
    int channels;
    double seconds;
    // googletest finds this through the argument type and prints the file name for a failing case
    // instead of the bytes of the struct.
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.file; }
};

class AsfreadDecode : public AsfreadApi, public ::testing::WithParamInterface<DecodeCase> {};

// Checks a file in three ways: the reported format, the length both from the header and from the
// amount of PCM, and the pitch of each channel. The left channel must hold 440 Hz and the right
// 880 Hz, so swapped or mixed channels would show.
TEST_P(AsfreadDecode, DecodesTheToneAtItsOwnRateAndLength)
{
    const DecodeCase& c = GetParam();
    // The first two arguments are the start and the end in milliseconds; zero for both reads the
    // whole file.
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture(c.file).c_str()), S_OK);

    const WAVEFORMATEX format = Format();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.nSamplesPerSec, unsigned(c.rate));
    // A sample takes two bytes, so stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes a
    // second.
    EXPECT_EQ(format.nBlockAlign, 2 * c.channels);
    EXPECT_EQ(format.nAvgBytesPerSec, unsigned(2 * c.channels * c.rate));
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_NEAR(Duration() / 1e7, c.seconds, 0.05);

    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_EQ(collector.nullCalls, 1);
    EXPECT_FALSE(collector.dataAfterNull);
    // Channel drops an incomplete last frame without a word, so it has to be caught here.
    ASSERT_EQ(collector.pcm.size() % format.nBlockAlign, 0u);
    // For stereo at 44100 Hz, 352800 bytes are 88200 frames of 4 bytes, or 2.0 seconds.
    const double decoded = double(collector.pcm.size()) / format.nBlockAlign / c.rate;
    EXPECT_NEAR(decoded, c.seconds, 0.05);

    EXPECT_NEAR(zota::test::DominantFrequency(Channel(collector.pcm, c.channels, 0), c.rate), 440.0,
                5.0);
    if (c.channels == 2) {
        EXPECT_NEAR(zota::test::DominantFrequency(Channel(collector.pcm, 2, 1), c.rate), 880.0,
                    5.0);
    }
    EXPECT_EQ(asfread_Close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AsfreadDecode,
                         ::testing::Values(DecodeCase{"v1_mono_22050.wma", 22050, 1, 1.5},
                                           DecodeCase{"v1_stereo_44100.wma", 44100, 2, 2.0},
                                           DecodeCase{"v1_mono_32000.wma", 32000, 1, 1.0},
                                           DecodeCase{"v1_stereo_48000.wma", 48000, 2, 1.0},
                                           DecodeCase{"v2_mono_22050.wma", 22050, 1, 1.0},
                                           DecodeCase{"v2_mono_32000.wma", 32000, 1, 2.0},
                                           DecodeCase{"v2_stereo_44100.wma", 44100, 2, 2.0},
                                           DecodeCase{"v2_stereo_48000.wma", 48000, 2, 1.5},
                                           DecodeCase{"short_v2_stereo_44100.wma", 44100, 2, 0.4}));

// The refusal goes by the first four letters in any mix of case, so a bare "Http" and the ordinary
// file name httpsong.wma are turned down too.
TEST_F(AsfreadApi, RefusesMissingEmptyAndNetworkPaths)
{
    EXPECT_EQ(asfread_Open(nullptr), E_INVALIDARG);
    for (const char* path : {"", "http://example.com/a.wma", "HTTP://example.com/a.wma", "Http",
                             "hTtP:x", "httpsong.wma"})
        EXPECT_EQ(asfread_Open(path), E_INVALIDARG) << path;
}

// Two refused calls follow an accepted one. The read must still cover 500 to 1000 ms, which shows
// that neither refusal overwrote any part of the range.
TEST_F(AsfreadApi, RefusedParamsLeaveTheStoredOnesUnchanged)
{
    ASSERT_EQ(asfread_SetParams(500, 1000, 0, 1, 0, 0), S_OK);
    // An end equal to the start is refused just like an end before it.
    EXPECT_EQ(asfread_SetParams(5000, 5000, 0, 1, 0, 0), E_INVALIDARG);
    EXPECT_EQ(asfread_SetParams(5000, 1000, 0, 1, 0, 0), E_INVALIDARG);
    ASSERT_EQ(asfread_Open(Fixture("v2_stereo_44100.wma").c_str()), S_OK);
    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    // Half a second is 22050 stereo frames, or 88200 bytes. The tolerance of 0.002 seconds is
    // about 88 frames, much tighter than for whole files, since a range has to be cut inside a
    // block.
    EXPECT_NEAR(collector.pcm.size() / 4.0 / 44100, 0.5, 0.002);
}

// An end of zero means no end, even with a start after it. The file lasts 2.0 seconds, so a start
// at 1500 ms leaves 0.5.
TEST_F(AsfreadApi, StartWithoutEndReadsToTheEnd)
{
    ASSERT_EQ(asfread_SetParams(1500, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("v2_stereo_44100.wma").c_str()), S_OK);
    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_NEAR(collector.pcm.size() / 4.0 / 44100, 0.5, 0.01);
    EXPECT_NEAR(zota::test::DominantFrequency(Channel(collector.pcm, 2, 0), 44100), 440.0, 5.0);
}

// A callback that returns nonzero ends the read as a success. The closing null call is then left
// out, so the one call counted here carried data.
TEST_F(AsfreadApi, StopOnTheFirstCallReturnsOk)
{
    collector.stopAtCall = 1;
    ASSERT_EQ(asfread_Open(Fixture("v2_stereo_44100.wma").c_str()), S_OK);
    EXPECT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_EQ(collector.calls, 1);
    EXPECT_FALSE(collector.pcm.empty());
}

// Stopping on the closing null call isn't reported as S_OK like an earlier stop: the reader has
// already run out, and that result is what the caller gets.
TEST_F(AsfreadApi, StopAfterTheLastFetchReturnsNoMoreSamples)
{
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("short_v2_stereo_44100.wma").c_str()), S_OK);
    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    // The first read serves to count the calls. The last of them is the null one, so the second
    // read is told to stop exactly there.
    const int calls = collector.calls;

    // Without the reset the count would start beyond stopAtCall and never match it. The file isn't
    // reopened, so this also needs a second read to start over from the beginning.
    collector = Collector{};
    collector.stopAtCall = calls;
    EXPECT_EQ(asfread_ReadSamples(&Collect), NS_E_NO_MORE_SAMPLES);
    EXPECT_EQ(collector.nullCalls, 1);
}

// The format, the length and the 1000 Hz tone together identify the stream that must be chosen.
TEST_F(AsfreadApi, TwoAudioStreamsReadTheLastOne)
{
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("two_audio.wma").c_str()), S_OK);
    ASSERT_EQ(Format().nChannels, 1);
    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_NEAR(collector.pcm.size() / 2.0 / 22050, 1.0, 0.05);
    EXPECT_NEAR(zota::test::DominantFrequency(Channel(collector.pcm, 1, 0), 22050), 1000.0, 5.0);
}

// Pins two choices that differ: the samples come from the audio stream, while GetOutputParams
// describes the last output, here the video.
TEST_F(AsfreadApi, VideoBesideAudioReadsTheAudioAndReportsTheLastOutput)
{
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("video_after_audio.wma").c_str()), S_OK);

    // The last output is the video: its block is bigger than the capacity.
    uint8_t block[64];
    // The fill pattern makes any byte written past the capacity visible.
    std::memset(block, 0xEE, sizeof block);
    uint32_t length = 18;
    ASSERT_EQ(asfread_GetOutputParams(block, &length), S_OK);
    // The full size is reported even though only 18 bytes were allowed, so a caller can tell that
    // its copy is cut short.
    EXPECT_EQ(length, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(block[18], 0xEE);

    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_NEAR(collector.pcm.size() / 4.0 / 44100, 1.0, 0.05);
    EXPECT_NEAR(zota::test::DominantFrequency(Channel(collector.pcm, 2, 1), 44100), 880.0, 5.0);
}

// A file without audio is no error. The callback still gets its closing null call, so a caller
// waiting for the end isn't left hanging.
TEST_F(AsfreadApi, NoAudioGivesOnlyTheFinalCall)
{
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("video_only.wma").c_str()), S_OK);
    EXPECT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_EQ(collector.calls, 1);
    EXPECT_EQ(collector.nullCalls, 1);
}

// With a null destination a capacity of zero is accepted, so a caller can ask for the size first
// and allocate afterwards.
TEST_F(AsfreadApi, NullDestinationOnlyReportsTheSize)
{
    ASSERT_EQ(asfread_Open(Fixture("v1_mono_22050.wma").c_str()), S_OK);
    uint32_t length = 0;
    EXPECT_EQ(asfread_GetOutputParams(nullptr, &length), S_OK);
    EXPECT_EQ(length, 18u);
}

// Both outputs start with odd values, so even a write of zero on the failing path would show.
TEST_F(AsfreadApi, MissingAttributeWritesNothing)
{
    ASSERT_EQ(asfread_Open(Fixture("v1_mono_22050.wma").c_str()), S_OK);
    uint64_t value = 0x1234;
    uint16_t length = 77;
    EXPECT_EQ(asfread_GetHeaderAttr(u"No/Such/Attribute", &value, &length), ASF_E_NOTFOUND);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(length, 77);
}

// The length is in bytes and includes the closing zero: the title has 18 characters, so (18 + 1) *
// 2 = 38.
TEST_F(AsfreadApi, TextAttributesComeAsUtf16)
{
    ASSERT_EQ(asfread_Open(Fixture("v1_mono_22050.wma").c_str()), S_OK);
    char16_t title[64] = {};
    uint16_t length = 0;
    ASSERT_EQ(asfread_GetHeaderAttr(u"Title", title, &length), S_OK);
    EXPECT_EQ(std::u16string(title), u"Tone v1_mono_22050");
    EXPECT_EQ(length, (std::u16string(title).size() + 1) * 2);
}

// Close may be called twice and gives up no descriptor; the file stays open behind it, and a new
// Open must still work.
TEST_F(AsfreadApi, CloseKeepsTheFileUntilDeInit)
{
    // Taken after the Init in SetUp, so the difference below comes from Open alone.
    const int before = OpenDescriptorCount();
    ASSERT_EQ(asfread_Open(Fixture("v1_mono_22050.wma").c_str()), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(asfread_Close(), S_OK);
    EXPECT_EQ(asfread_Close(), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // A reopen makes a new sync reader.
    ASSERT_EQ(asfread_Open(Fixture("v1_mono_22050.wma").c_str()), S_OK);
    ASSERT_EQ(asfread_ReadSamples(&Collect), S_OK);
    EXPECT_FALSE(collector.pcm.empty());
}

// The first count is taken before Init and the last after DeInit, so a descriptor kept by any part
// of the cycle would show.
TEST(AsfreadCycle, DeInitWithoutCloseReleasesTheReaderAndClosesTheFile)
{
    const int before = OpenDescriptorCount();
    ASSERT_EQ(asfread_Init(), S_OK);
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("v2_stereo_44100.wma").c_str()), S_OK);
    uint64_t duration = 0;
    uint16_t length = 0;
    ASSERT_EQ(asfread_GetHeaderAttr(u"Duration", &duration, &length), S_OK);
    // Proves that the file was open at this point; otherwise the equal counts at the end would say
    // nothing.
    EXPECT_GT(OpenDescriptorCount(), before);
    EXPECT_EQ(asfread_DeInit(), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// S_FALSE is still a success and needs its own DeInit, so two calls to Init take two calls to
// DeInit.
TEST(AsfreadCycle, SecondInitOnAThreadGivesFalseAndIsBalanced)
{
    EXPECT_EQ(asfread_Init(), S_OK);
    EXPECT_EQ(asfread_Init(), S_FALSE);
    EXPECT_EQ(asfread_DeInit(), S_OK);
    EXPECT_EQ(asfread_DeInit(), S_OK);
    // Both balanced: the next cycle starts afresh.
    EXPECT_EQ(asfread_Init(), S_OK);
    EXPECT_EQ(asfread_DeInit(), S_OK);
}

// The answer is the same before Init, with a file open and after DeInit, so it tells a caller
// nothing about the state.
TEST(AsfreadCycle, StreamNumbersIsAlwaysZero)
{
    EXPECT_EQ(asfread_GetStreamNumbers(), 0);
    ASSERT_EQ(asfread_Init(), S_OK);
    EXPECT_EQ(asfread_GetStreamNumbers(), 0);
    ASSERT_EQ(asfread_Open(Fixture("v2_mono_22050.wma").c_str()), S_OK);
    EXPECT_EQ(asfread_GetStreamNumbers(), 0);
    EXPECT_EQ(asfread_DeInit(), S_OK);
    EXPECT_EQ(asfread_GetStreamNumbers(), 0);
}

TEST(AsfreadCycle, CallsWithoutAReaderFailWithoutCrashing)
{
    uint32_t length = 18;
    uint16_t shortLength = 0;
    // The COM code CO_E_NOTINITIALIZED. The cast is needed because the literal is unsigned and
    // HRESULT is signed.
    constexpr HRESULT notInitialised = static_cast<HRESULT>(0x800401F0u);
    EXPECT_EQ(asfread_Open(Fixture("v2_mono_22050.wma").c_str()), notInitialised);
    EXPECT_EQ(asfread_ReadSamples(&Collect), notInitialised);
    EXPECT_EQ(asfread_GetOutputParams(nullptr, &length), notInitialised);
    EXPECT_EQ(asfread_GetHeaderAttr(u"Duration", nullptr, &shortLength), notInitialised);
    EXPECT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), notInitialised);
    EXPECT_EQ(asfread_Close(), notInitialised);
}

// One path that must not open and the exact code expected for it. The name up to its first dot
// also becomes the name of the test.
struct BadFileCase {
    const char* name;
    bool made; // made by the test in a temporary folder, else a fixture
    HRESULT expected;
    friend void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }
};

class AsfreadBadFile : public AsfreadApi, public ::testing::WithParamInterface<BadFileCase> {};

// The folder and the fifo are made for every case, whichever is used. missing.wma is marked as
// made but never is, which gives a path in an existing folder with no file behind it.
TEST_P(AsfreadBadFile, FailsToOpenAndLeaksNothing)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.wma").c_str(), 0700), 0);
    // A plain blocking open for reading waits on a fifo until a writer comes. No writer comes
    // here, so Open must find another way to return.
    ASSERT_EQ(mkfifo(dir.file("fifo.wma").c_str(), 0600), 0);
    const std::string path = GetParam().made ? dir.file(GetParam().name) : Fixture(GetParam().name);

    const int before = OpenDescriptorCount();
    const HRESULT hr = asfread_Open(path.c_str());
    EXPECT_EQ(hr, GetParam().expected);
    // A failed Open leaves the library initialised but without a file, hence a different code from
    // the one given before Init.
    EXPECT_EQ(asfread_ReadSamples(&Collect), WMV_E_NOT_OPEN);
    // Called here and not left to TearDown, so that the count below is taken after the library has
    // let go of everything.
    EXPECT_EQ(asfread_DeInit(), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(asfread_Init(), S_OK); // for TearDown
}

INSTANTIATE_TEST_SUITE_P(
    Files, AsfreadBadFile,
    ::testing::Values(BadFileCase{"folder.wma", true, static_cast<HRESULT>(0x80070005u)},
                      BadFileCase{"fifo.wma", true, E_FAIL},
                      BadFileCase{"missing.wma", true, static_cast<HRESULT>(0x80070002u)},
                      BadFileCase{"text.wma", false, WMV_E_INVALID_DATA},
                      BadFileCase{"truncated_header.wma", false, WMV_E_INVALID_DATA}),
    [](const auto& info) {
        // googletest allows no dots in test names, so truncated_header.wma becomes
        // truncated_header.
        std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

// The callback gets the samples before the cut and then the usual null call, so the return value
// alone tells a caller that the file was incomplete.
TEST_F(AsfreadApi, FileCutInItsDataDeliversWhatIsThereThenFails)
{
    ASSERT_EQ(asfread_SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(asfread_Open(Fixture("truncated_data.wma").c_str()), S_OK);
    EXPECT_EQ(asfread_ReadSamples(&Collect), WMV_E_TRUNCATED);
    EXPECT_GT(collector.pcm.size() / 4.0 / 44100, 0.5);
    EXPECT_EQ(collector.nullCalls, 1);
}

} // namespace
