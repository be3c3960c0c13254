/*
 * Drives AsfReader against a fake sync reader, so that stream choice, ranges, sample delivery and
 * cleanup can be checked without the real runtime. AsfReader obtains the fake through FakeFactory,
 * and Record receives what ReadSamples delivers. Both are plain functions, so the tests reach them
 * through the globals nextReader, factoryResult and calls, which SetUp renews for each test. A
 * test prepares the fake, opens, calls the engine and then looks at what the fake and Record
 * noted; TearDown adds a check for leaked references and samples.
 */
#include "asfread/AsfReader.h"

#include <cstring>
#include <memory>

#include <ostream>

#include <gtest/gtest.h>

#include "FakeSyncReader.h"
#include "TestFiles.h"

using namespace asfread_test;

namespace {

// Borrowed from the fixture, which owns the fake; the factory adds the reference it hands out.
FakeSyncReader* nextReader = nullptr;
HRESULT factoryResult = S_OK;

HRESULT FakeFactory(IUnknown* certificate, uint32_t rights, IWMSyncReader** reader)
{
    EXPECT_EQ(certificate, nullptr);
    EXPECT_EQ(rights, 0u);
    // On failure the output pointer is left untouched and no reference is added.
    if (factoryResult < 0)
        return factoryResult;
    nextReader->AddRef();
    *reader = nextReader;
    return S_OK;
}

struct Calls {
    std::vector<std::vector<uint8_t>> samples;
    int nullCalls = 0;
    // The number of the call, null calls included, at which Record asks to stop. Calls are counted
    // from 1, so 0 never stops.
    int stopAt = 0;
};
Calls calls;

// Copies the bytes, so a test can compare them after the engine has released the sample. A result
// of 1 tells ReadSamples to stop.
int32_t Record(const uint8_t* data, uint32_t length)
{
    if (data == nullptr)
        ++calls.nullCalls;
    else
        calls.samples.emplace_back(data, data + length);
    const int made = static_cast<int>(calls.samples.size()) + calls.nullCalls;
    return made == calls.stopAt ? 1 : 0;
}

// A media type that is neither audio nor video, for streams the engine should pass over.
const GUID otherType = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

class AsfReaderTest : public ::testing::Test {
protected:
    // The globals outlive a test, so they are reset here; otherwise a stop or a factory failure
    // would carry over into the next one.
    void SetUp() override
    {
        calls = Calls{};
        factoryResult = S_OK;
        fake = ComPtr<FakeSyncReader>::attach(new FakeSyncReader);
        // The default file has audio as stream 1 and video as stream 2. Tests that need another
        // layout replace it before Open.
        fake->streams = {{1, WMMEDIATYPE_Audio}, {2, WMMEDIATYPE_Video}};
        nextReader = fake.get();
        reader = std::make_unique<AsfReader>(&FakeFactory);
    }
    void TearDown() override
    {
        // The engine has to go first. Only then does the fixture hold the one remaining reference,
        // and a higher count means a leak.
        reader.reset();
        EXPECT_EQ(fake->references(), 1u) << "the engine kept a reference";
        EXPECT_EQ(FakeSyncReader::liveSamples.load(), 0) << "a sample was not released";
    }
    // A failed assertion in here leaves only this helper; the calling test carries on.
    void Open() { ASSERT_EQ(reader->Open(Fixture("v1_mono_22050.wma").c_str()), S_OK); }

    ComPtr<FakeSyncReader> fake;
    std::unique_ptr<AsfReader> reader;
};

// With audio in streams 1 and 4 the later one wins, and the unknown types in between change
// nothing.
TEST_F(AsfReaderTest, OpenRecordsTheLastStreamOfEachKind)
{
    fake->streams = {{1, WMMEDIATYPE_Audio}, {2, otherType}, {3, WMMEDIATYPE_Video},
                     {4, WMMEDIATYPE_Audio}, {5, otherType}};
    Open();
    EXPECT_EQ(reader->AudioStream(), 4);
    EXPECT_EQ(reader->VideoStream(), 3);
    EXPECT_NE(fake->openedStream, nullptr);
}

TEST_F(AsfReaderTest, FactoryFailureIsReturned)
{
    factoryResult = E_OUTOFMEMORY;
    EXPECT_EQ(reader->Open(Fixture("v1_mono_22050.wma").c_str()), E_OUTOFMEMORY);
}

// An end of 0 means no end and is expected to reach the runtime as length 0.
struct RangeCase {
    uint32_t start, end;
    bool byFrame;
    bool hasVideo;
    FakeSyncReader::RangeCall expected;
    friend void PrintTo(const RangeCase& c, std::ostream* out)
    {
        *out << c.start << ".." << c.end << (c.byFrame ? " frames" : " ms")
             << (c.hasVideo ? " with video" : "");
    }
};

class AsfReaderRange : public AsfReaderTest, public ::testing::WithParamInterface<RangeCase> {};

// Times go from milliseconds to units of 100 ns, a factor of 10000, and the end becomes a length:
// 1000 to 3000 ms gives start 10000000 and length 20000000. Frame numbers stay unscaled and go
// with the video stream, so 10 to 25 gives start 10 and length 15 on stream 2.
TEST_P(AsfReaderRange, PassesTheRangeInTheRuntimesUnits)
{
    const RangeCase& c = GetParam();
    // The layout has to change before Open, which is when the engine records the streams.
    if (!c.hasVideo)
        fake->streams = {{1, WMMEDIATYPE_Audio}};
    Open();
    ASSERT_EQ(reader->SetParams(c.start, c.end, 0, 1, 1, c.byFrame), S_OK);
    ASSERT_EQ(reader->ReadSamples(&Record), S_OK);
    ASSERT_EQ(fake->ranges.size(), 1u);
    const auto& got = fake->ranges[0];
    EXPECT_EQ(got.byFrame, c.expected.byFrame);
    EXPECT_EQ(got.stream, c.expected.stream);
    EXPECT_EQ(got.start, c.expected.start);
    EXPECT_EQ(got.length, c.expected.length);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AsfReaderRange,
    ::testing::Values(RangeCase{1000, 3000, false, true, {false, 0, 10000000, 20000000}},
                      RangeCase{1000, 0, false, true, {false, 0, 10000000, 0}},
                      RangeCase{0, 0, false, true, {false, 0, 0, 0}},
                      // Large millisecond values stay exact in 64 bits.
                      RangeCase{4000000000u, 4000000001u, false, true,
                                {false, 0, 40000000000000ull, 10000}},
                      RangeCase{10, 25, true, true, {true, 2, 10, 15}},
                      RangeCase{10, 0, true, true, {true, 2, 10, 0}},
                      // No video: the frame numbers are taken as milliseconds.
                      RangeCase{10, 25, true, false, {false, 0, 100000, 150000}}));

// The two streams are set separately, audio before video, and the read mode is set even for the
// stream that is switched off.
TEST_F(AsfReaderTest, SelectsEachKnownStreamAndItsReadMode)
{
    Open();
    ASSERT_EQ(reader->SetParams(0, 0, 1, 1, 0, 0), S_OK);
    ASSERT_EQ(reader->ReadSamples(&Record), S_OK);
    ASSERT_EQ(fake->selections.size(), 2u);
    EXPECT_EQ(fake->selections[0].number, 1);
    EXPECT_EQ(fake->selections[0].selection, WMT_ON);
    EXPECT_EQ(fake->selections[1].number, 2);
    EXPECT_EQ(fake->selections[1].selection, WMT_OFF);
    ASSERT_EQ(fake->readModes.size(), 2u);
    EXPECT_EQ(fake->readModes[0], (std::pair<uint16_t, int32_t>(1, 1)));
    EXPECT_EQ(fake->readModes[1], (std::pair<uint16_t, int32_t>(2, 1)));
}

// The stream of unknown type gets no selection call, yet a sample is still delivered. With no
// audio stream there is a single call, for the video.
TEST_F(AsfReaderTest, WithoutAudioOnlyTheVideoIsSwitchedAndOtherSamplesArrive)
{
    fake->streams = {{1, WMMEDIATYPE_Video}, {2, otherType}};
    fake->fetches.push_back({S_OK, {7, 7}});
    Open();
    ASSERT_EQ(reader->SetParams(0, 0, 0, 1, 0, 0), S_OK);
    ASSERT_EQ(reader->ReadSamples(&Record), S_OK);
    ASSERT_EQ(fake->selections.size(), 1u);
    EXPECT_EQ(fake->selections[0].number, 1);
    EXPECT_EQ(fake->selections[0].selection, WMT_OFF);
    ASSERT_EQ(calls.samples.size(), 1u);
    EXPECT_EQ(calls.nullCalls, 1);
}

// The null call comes exactly once, after the last sample, and running out of samples counts as
// success.
TEST_F(AsfReaderTest, HandsEverySampleInOrderThenTheFinalNullCall)
{
    Open();
    for (uint8_t i = 1; i <= 3; ++i)
        fake->fetches.push_back({S_OK, {i, i, i}});
    ASSERT_EQ(reader->ReadSamples(&Record), S_OK);
    ASSERT_EQ(calls.samples.size(), 3u);
    for (uint8_t i = 1; i <= 3; ++i)
        EXPECT_EQ(calls.samples[i - 1], std::vector<uint8_t>(3, i));
    EXPECT_EQ(calls.nullCalls, 1);
    // Each fetch asks for stream 0, which means the next sample of any selected stream.
    for (uint16_t stream : fake->fetchStreams)
        EXPECT_EQ(stream, 0);
}

// A second sample is waiting, but only one fetch is made: the stop takes effect before the next
// one. The sample in hand must be released on this path too.
TEST_F(AsfReaderTest, StopOnTheFirstCallReleasesTheSampleAndReturnsOk)
{
    Open();
    fake->fetches.push_back({S_OK, {1}});
    fake->fetches.push_back({S_OK, {2}});
    calls.stopAt = 1;
    EXPECT_EQ(reader->ReadSamples(&Record), S_OK);
    EXPECT_EQ(fake->fetchStreams.size(), 1u);
    EXPECT_EQ(FakeSyncReader::liveSamples.load(), 0);
}

// Call 1 is the sample and call 2 the final null call. Stopping on that one returns the fetch's
// own result, where a callback that lets it pass gets S_OK.
TEST_F(AsfReaderTest, StopAfterTheLastFetchReturnsItsResult)
{
    Open();
    fake->fetches.push_back({S_OK, {1}});
    calls.stopAt = 2;
    EXPECT_EQ(reader->ReadSamples(&Record), NS_E_NO_MORE_SAMPLES);
}

// An error in the middle still brings the null call, so the callback learns of the end, but the
// sample queued behind it is never fetched.
TEST_F(AsfReaderTest, FailedFetchEndsTheReadWithItsResult)
{
    Open();
    fake->fetches.push_back({S_OK, {1}});
    fake->fetches.push_back({E_OUTOFMEMORY, {}});
    fake->fetches.push_back({S_OK, {2}});
    EXPECT_EQ(reader->ReadSamples(&Record), E_OUTOFMEMORY);
    EXPECT_EQ(calls.samples.size(), 1u);
    EXPECT_EQ(calls.nullCalls, 1);
}

// Selection comes before the range and the first fetch, so neither may have happened when it
// fails.
TEST_F(AsfReaderTest, FailedSelectionEndsTheSetUp)
{
    Open();
    fake->selectResult = E_FAIL;
    EXPECT_EQ(reader->ReadSamples(&Record), E_FAIL);
    EXPECT_TRUE(fake->ranges.empty());
    EXPECT_TRUE(fake->fetchStreams.empty());
}

struct OutputCase {
    size_t blockSize;
    uint32_t capacity;
    size_t copied;
    friend void PrintTo(const OutputCase& c, std::ostream* out)
    {
        *out << "block " << c.blockSize << " capacity " << c.capacity;
    }
};

class AsfReaderOutput : public AsfReaderTest, public ::testing::WithParamInterface<OutputCase> {};

// The block counts up from 1 and the target is filled with 0xEE, so each byte shows whether it was
// copied. The target is larger than every capacity used, which makes a write past the capacity
// visible.
TEST_P(AsfReaderOutput, CopiesAtMostTheCapacityAndReportsTheFullSize)
{
    const OutputCase& c = GetParam();
    fake->formatBlock.resize(c.blockSize);
    for (size_t i = 0; i < c.blockSize; ++i)
        fake->formatBlock[i] = static_cast<uint8_t>(i + 1);
    Open();
    std::vector<uint8_t> destination(64, 0xEE);
    uint32_t length = c.capacity;
    ASSERT_EQ(reader->GetOutputParams(destination.data(), &length), S_OK);
    // The length goes in as the capacity and comes back as the full block size, so a caller can
    // tell that 18 bytes of a 40-byte block are not all of it.
    EXPECT_EQ(length, c.blockSize);
    EXPECT_EQ(fake->lastOutputAsked, 1u); // the last of two outputs
    for (size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(destination[i], i < c.copied ? i + 1 : 0xEE) << i;
}

// The copied count is the smaller of block and capacity. A capacity of 0 copies nothing and still
// reports the size.
INSTANTIATE_TEST_SUITE_P(Blocks, AsfReaderOutput,
                         ::testing::Values(OutputCase{18, 18, 18}, OutputCase{40, 18, 18},
                                           OutputCase{18, 40, 18}, OutputCase{18, 0, 0}));

// The length must keep its input value, as it would otherwise pass for a block size.
TEST_F(AsfReaderTest, OutputFailureWritesNothing)
{
    Open();
    fake->outputPropsResult = E_FAIL;
    uint8_t destination[18] = {};
    uint32_t length = 18;
    EXPECT_EQ(reader->GetOutputParams(destination, &length), E_FAIL);
    EXPECT_EQ(length, 18u);
}

// Distinct starting values show that neither output is touched when the attribute is absent.
TEST_F(AsfReaderTest, MissingAttributeReturnsTheSizeQueryFailure)
{
    fake->haveDuration = false;
    Open();
    uint64_t value = 99;
    uint16_t length = 3;
    EXPECT_EQ(reader->GetHeaderAttr(u"Duration", &value, &length), ASF_E_NOTFOUND);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(length, 3);
}

// The length goes in as 0 and all 8 bytes still arrive, so it is purely an output here, unlike in
// GetOutputParams. The caller has to provide enough room.
TEST_F(AsfReaderTest, AttributeIsCopiedWithItsSize)
{
    Open();
    uint64_t value = 0;
    uint16_t length = 0;
    EXPECT_EQ(reader->GetHeaderAttr(u"Duration", &value, &length), S_OK);
    EXPECT_EQ(value, 20420000u);
    EXPECT_EQ(length, 8);
}

// A failed close must not drop the sync reader, or the second attempt would have nothing to close.
// Once a close succeeds, a further one returns S_OK without reaching the fake, so its count stays
// at 2.
TEST_F(AsfReaderTest, FailedCloseKeepsTheSyncReaderForALaterOne)
{
    Open();
    fake->closeResult = E_FAIL;
    EXPECT_EQ(reader->Close(), E_FAIL);
    fake->closeResult = S_OK;
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(fake->closes, 2);
    EXPECT_EQ(reader->Close(), S_OK); // none held any more
    EXPECT_EQ(fake->closes, 2);
}

// Nothing has been opened, so the queries fail even with null targets, while Close has nothing to
// do and succeeds.
TEST_F(AsfReaderTest, QueriesWithoutASyncReaderFail)
{
    uint32_t length = 18;
    uint16_t shortLength = 0;
    EXPECT_EQ(reader->ReadSamples(&Record), E_UNEXPECTED);
    EXPECT_EQ(reader->GetOutputParams(nullptr, &length), E_UNEXPECTED);
    EXPECT_EQ(reader->GetHeaderAttr(u"Duration", nullptr, &shortLength), E_UNEXPECTED);
    EXPECT_EQ(reader->Close(), S_OK);
}

// The sync reader is obtained before the file is opened, so it is already held when the path turns
// out to be missing. The two references are the fixture's and the engine's; TearDown checks that
// destruction gives the second one back.
TEST_F(AsfReaderTest, FailedFileOpenKeepsTheSyncReaderUntilDestruction)
{
    const int before = OpenDescriptorCount();
    EXPECT_EQ(reader->Open("/no/such/file.wma"), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(fake->openedStream, nullptr);
    EXPECT_EQ(fake->references(), 2u);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
