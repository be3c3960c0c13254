/*
 * Drives the synchronous reader from outside, through its COM interfaces, against small fixture
 * files held in a MemoryStream. The fixture class makes a new reader for each test; Open hands it
 * a stream, and ReadAll then pulls samples until a call fails, so the tests can compare bytes,
 * times and the final result. Selection, ranges and compressed mode are set after opening and
 * before reading. The later suites feed broken, cut or edited files and check both the error and
 * how much audio came before it.
 */
#include "platform/wmvcore/WmvCore.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "AsfEdit.h"
#include "MemoryStream.h"
#include "TestAudio.h"
#include "platform/com/ComPtr.h"

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(ZOTA_TEST_SOURCE_DIR) + "/../fixtures/wma/" + name;
}

// One delivered sample with its bytes copied out. Time and duration are in units of 100 ns, so
// 10000000 is one second.
struct Sample {
    std::vector<uint8_t> bytes;
    uint64_t time;
    uint64_t duration;
    uint32_t flags;
    uint32_t output;
    uint16_t stream;
};

class SyncReaderTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use
    // reader without checking it.
    void SetUp() override { ASSERT_EQ(WMCreateSyncReader(nullptr, 0, reader.put()), S_OK); }

    HRESULT Open(const std::string& name)
    {
        // The new object already carries one reference and attach takes it over without adding
        // another. That is why the tests expect a count of exactly 1 once the reader has let go. A
        // missing fixture loads as no bytes and shows up as a failed open.
        stream = ComPtr<MemoryStream>::attach(new MemoryStream(MemoryStream::Load(Fixture(name))));
        return reader->OpenStream(stream.get());
    }

    // Every sample up to the end; the final result goes to *end.
    std::vector<Sample> ReadAll(HRESULT* end = nullptr, uint16_t from = 0)
    {
        // The loop ends only when GetNextSample returns a negative result. Without an end pointer,
        // that result must be the normal end of samples; a caller that expects another error has
        // to pass one.
        std::vector<Sample> samples;
        for (;;) {
            ComPtr<INSSBuffer> buffer;
            Sample s{};
            const HRESULT hr = reader->GetNextSample(from, buffer.put(), &s.time, &s.duration,
                                                     &s.flags, &s.output, &s.stream);
            if (hr < 0) {
                if (end)
                    *end = hr;
                else
                    EXPECT_EQ(hr, NS_E_NO_MORE_SAMPLES);
                return samples;
            }
            uint8_t* data = nullptr;
            uint32_t length = 0;
            EXPECT_EQ(buffer->GetBufferAndLength(&data, &length), S_OK);
            // The bytes are copied because the buffer is released at the end of this round and the
            // reader may fill the same memory again for the next sample.
            s.bytes.assign(data, data + length);
            samples.push_back(std::move(s));
        }
    }

    static std::vector<uint8_t> Join(const std::vector<Sample>& samples)
    {
        std::vector<uint8_t> all;
        for (const Sample& s : samples)
            all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        return all;
    }

    void Select(uint16_t number, WMT_STREAM_SELECTION selection)
    {
        // The call takes parallel arrays, here of one element each. A failed assertion leaves only
        // this helper, and the calling test runs on.
        ASSERT_EQ(reader->SetStreamsSelected(1, &number, &selection), S_OK);
    }

    // Members are destroyed in reverse order, so the test's reference to the stream goes first and
    // the reader drops its own afterwards.
    ComPtr<IWMSyncReader> reader;
    ComPtr<MemoryStream> stream;
};

TEST_F(SyncReaderTest, ReadsTheFileOnlyThroughItsStreamAndLetsGoOnClose)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    // One reference is the test's own; anything above it is held by the reader.
    EXPECT_GT(stream->references(), 1u);
    const std::vector<Sample> samples = ReadAll();
    EXPECT_GT(stream->reads, 0);
    EXPECT_EQ(stream->others, 0);
    // 352256 bytes are 88064 stereo frames of 4 bytes, or about 1.997 seconds at 44100 Hz.
    EXPECT_EQ(Join(samples).size(), 352256u);
    for (const Sample& s : samples) {
        EXPECT_EQ(s.stream, 1);
        EXPECT_EQ(s.output, 0u);
    }
    EXPECT_EQ(reader->Close(), S_OK);
    EXPECT_EQ(stream->references(), 1u);
}

TEST_F(SyncReaderTest, ReleasingTheReaderReleasesTheStream)
{
    ASSERT_EQ(Open("v1_mono_22050.wma"), S_OK);
    // No Close comes first: dropping the last reference to the reader must free the stream as
    // well.
    reader.reset();
    EXPECT_EQ(stream->references(), 1u);
}

TEST_F(SyncReaderTest, ProfileNumbersStreamsFromOneWithTheirTypes)
{
    ASSERT_EQ(Open("video_after_audio.wma"), S_OK);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(reader->QueryInterface(IID_IWMProfile, profile.putVoid()), S_OK);
    uint32_t count = 0;
    ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    // The order matters: index 0 must be the audio with stream number 1, and index 1 the video
    // with stream number 2.
    const GUID expected[] = {WMMEDIATYPE_Audio, WMMEDIATYPE_Video};
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<IWMStreamConfig> config;
        ASSERT_EQ(profile->GetStream(i, config.put()), S_OK);
        uint16_t number = 0;
        GUID type{};
        EXPECT_EQ(config->GetStreamNumber(&number), S_OK);
        EXPECT_EQ(config->GetStreamType(&type), S_OK);
        EXPECT_EQ(number, i + 1);
        EXPECT_TRUE(type == expected[i]);
    }
    ComPtr<IWMStreamConfig> none;
    // Indexes start at zero, so 2 is the first one past the end although a stream numbered 2
    // exists.
    EXPECT_EQ(profile->GetStream(2, none.put()), E_INVALIDARG);

    // The pointer starts out non-null so that the null check below proves the refused query
    // cleared it.
    void* object = &count;
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(reader->QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(SyncReaderTest, DecodedAudioOutputIsTheMatchingPcmFormat)
{
    ASSERT_EQ(Open("v2_stereo_48000.wma"), S_OK);
    uint32_t outputs = 0;
    ASSERT_EQ(reader->GetOutputCount(&outputs), S_OK);
    ASSERT_EQ(outputs, 1u);
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputProps(0, props.put()), S_OK);

    uint32_t size = 0;
    // With no buffer the call only reports the size it needs: the media type structure followed
    // directly by its format block.
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    ASSERT_EQ(size, sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX));
    // Storage in 64-bit units gives the structure the alignment its pointer member needs. Dividing
    // by 8 rounds down, and the extra unit covers the rest.
    std::vector<uint64_t> storage(size / 8 + 1);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    uint32_t tooSmall = size - 1;
    // One byte too few must be refused; a separate variable is used so that size keeps the full
    // value for the next call.
    EXPECT_EQ(props->GetMediaType(type, &tooSmall), ASF_E_BUFFERTOOSMALL);
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_TRUE(type->majortype == WMMEDIATYPE_Audio);
    EXPECT_TRUE(type->subtype == WMMEDIASUBTYPE_PCM);
    EXPECT_TRUE(type->formattype == WMFORMAT_WaveFormatEx);
    EXPECT_EQ(type->cbFormat, 18u);
    // The format pointer has to lead into the caller's own buffer, just behind the structure, so
    // the caller has nothing more to free.
    EXPECT_EQ(type->pbFormat, reinterpret_cast<uint8_t*>(type) + sizeof(WM_MEDIA_TYPE));
    WAVEFORMATEX wave;
    // Copied out rather than cast, so the check doesn't depend on how the format block is aligned.
    std::memcpy(&wave, type->pbFormat, sizeof wave);
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.nChannels, 2);
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);
    // Two channels of 16 bits make 4 bytes a frame, and 48000 × 4 = 192000 bytes a second.
    EXPECT_EQ(wave.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(wave.nBlockAlign, 4);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    EXPECT_EQ(wave.cbSize, 0);
}

TEST_F(SyncReaderTest, VideoOutputDescribesItsFrames)
{
    ASSERT_EQ(Open("video_after_audio.wma"), S_OK);
    ComPtr<IWMOutputMediaProps> props;
    // Outputs are counted from zero, unlike stream numbers: output 1 is the video that the profile
    // lists as stream 2.
    ASSERT_EQ(reader->GetOutputProps(1, props.put()), S_OK);
    uint32_t size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<uint64_t> storage(size / 8 + 1);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    EXPECT_TRUE(type->majortype == WMMEDIATYPE_Video);
    EXPECT_TRUE(type->formattype == WMFORMAT_VideoInfo);
    ASSERT_EQ(type->cbFormat, sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER video;
    std::memcpy(&video, type->pbFormat, sizeof video);
    EXPECT_EQ(video.bmiHeader.biWidth, 64);
    EXPECT_EQ(video.bmiHeader.biHeight, 48);
    EXPECT_EQ(reader->GetOutputProps(2, props.put()), E_INVALIDARG);
}

TEST_F(SyncReaderTest, TimeRangeIsExactToTheSample)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    // Starts at 0.5 s and lasts 1 s. The second argument is a length and not an end time, as the
    // 44100 frames expected below confirm.
    ASSERT_EQ(reader->SetRange(5000000, 10000000), S_OK);
    const std::vector<Sample> samples = ReadAll();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().time, 5000000u);
    uint64_t expectedTime = samples.front().time;
    for (const Sample& s : samples) {
        // Each sample must begin where the one before it ended. The tolerance of one unit allows
        // for rounding, since a frame at 44100 Hz isn't a whole number of 100 ns units.
        EXPECT_NEAR(double(s.time), double(expectedTime), 1.0);
        expectedTime = s.time + s.duration;
    }
    const std::vector<uint8_t> pcm = Join(samples);
    EXPECT_EQ(pcm.size(), 44100u * 4);

    // The same reader reads the whole file again afterwards.
    ASSERT_EQ(reader->SetRange(0, 0), S_OK);
    EXPECT_EQ(Join(ReadAll()).size(), 352256u);
}

TEST_F(SyncReaderTest, CompressedReadsHandOnThePackets)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    // Stream 1 is switched to compressed samples, so ReadAll now collects encoded packets where
    // the other tests get PCM.
    ASSERT_EQ(reader->SetReadStreamSamples(1, 1), S_OK);
    int32_t compressed = 0;
    ASSERT_EQ(reader->GetReadStreamSamples(1, &compressed), S_OK);
    EXPECT_EQ(compressed, 1);
    const std::vector<Sample> samples = ReadAll();
    ASSERT_FALSE(samples.empty());
    size_t total = 0;
    for (const Sample& s : samples)
        total += s.bytes.size();
    // 64 kbit/s for about two seconds.
    EXPECT_NEAR(double(total), 16000.0, 2000.0);
    EXPECT_TRUE(samples.front().flags & WM_SF_CLEANPOINT);
}

TEST_F(SyncReaderTest, FrameRangeCountsTheVideoFrames)
{
    ASSERT_EQ(Open("video_after_audio.wma"), S_OK);
    // With the audio off, each sample that ReadAll returns is a video frame and the counts below
    // can be exact.
    Select(1, WMT_OFF);
    // Frames are counted from zero: stream 2, starting at frame 3, four frames long. A length of
    // 0, as used next, runs to the end and leaves 10 - 3 = 7.
    ASSERT_EQ(reader->SetRangeByFrame(2, 3, 4), S_OK);
    const std::vector<Sample> four = ReadAll();
    EXPECT_EQ(four.size(), 4u);
    ASSERT_EQ(reader->SetRangeByFrame(2, 3, 0), S_OK);
    EXPECT_EQ(ReadAll().size(), 7u); // ten frames at 10/s, from the fourth on
    EXPECT_EQ(reader->SetRangeByFrame(1, 0, 0), E_INVALIDARG); // audio has no frames
}

TEST_F(SyncReaderTest, FrameRangeCutsTheAudioToTheFrames)
{
    ASSERT_EQ(Open("video_after_audio.wma"), S_OK);
    Select(2, WMT_OFF);
    // The range is given in frames of stream 2 although that stream is off. Frame 5 at ten a
    // second lies at 0.5 s, and only the audio from there on is wanted.
    ASSERT_EQ(reader->SetRangeByFrame(2, 5, 0), S_OK);
    // Audio packets that come before the first frame's are passed over whole.
    const std::vector<uint8_t> pcm = Join(ReadAll());
    // About half a second remains after the cut, less whatever the skipped packets held, so
    // anything from 0.35 to 0.55 s passes.
    EXPECT_NEAR(pcm.size() / 4.0 / 44100, 0.45, 0.1);
}

TEST_F(SyncReaderTest, OnlyTheLastStreamOfAKindIsOnAtFirst)
{
    ASSERT_EQ(Open("two_audio.wma"), S_OK);
    // Starts with the opposite of the expected answer, so a call that wrote nothing would be
    // caught.
    WMT_STREAM_SELECTION selection = WMT_ON;
    ASSERT_EQ(reader->GetStreamSelected(1, &selection), S_OK);
    EXPECT_EQ(selection, WMT_OFF);
    ASSERT_EQ(reader->GetStreamSelected(2, &selection), S_OK);
    EXPECT_EQ(selection, WMT_ON);
    const std::vector<Sample> samples = ReadAll();
    ASSERT_FALSE(samples.empty());
    for (const Sample& s : samples)
        EXPECT_EQ(s.stream, 2);
}

TEST_F(SyncReaderTest, BothStreamsSelectedArriveInterleavedAndCanBeAskedForOneByOne)
{
    ASSERT_EQ(Open("two_audio.wma"), S_OK);
    // Stream 2 is already on by default, so turning on stream 1 makes both active.
    Select(1, WMT_ON);
    int first = 0, second = 0;
    for (const Sample& s : ReadAll())
        (s.stream == 1 ? first : second) += 1;
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);

    // The first pass used up all samples; the range call rewinds the reader before the next one.
    ASSERT_EQ(reader->SetRange(0, 0), S_OK);
    // Both streams stay selected here. The stream number passed with each call is what narrows the
    // result to stream 1.
    const std::vector<Sample> only = ReadAll(nullptr, 1);
    ASSERT_FALSE(only.empty());
    for (const Sample& s : only)
        EXPECT_EQ(s.stream, 1);
    std::vector<float> mono;
    for (const Sample& s : only)
        for (size_t i = 0; i + 1 < s.bytes.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, &s.bytes[i], 2);
            mono.push_back(v / 32768.0f);
        }
    EXPECT_NEAR(zota::test::DominantFrequency(mono, 22050), 440.0, 5.0);
}

TEST_F(SyncReaderTest, NothingSelectedEndsAtOnce)
{
    ASSERT_EQ(Open("video_after_audio.wma"), S_OK);
    Select(1, WMT_OFF);
    Select(2, WMT_OFF);
    // Opening has already read from the stream, so only the difference counts: with nothing
    // selected, the reader must find the end without another read.
    const int readsBefore = stream->reads;
    HRESULT end = S_OK;
    EXPECT_TRUE(ReadAll(&end).empty());
    EXPECT_EQ(end, NS_E_NO_MORE_SAMPLES);
    EXPECT_EQ(stream->reads, readsBefore);
}

TEST_F(SyncReaderTest, ReleasedSamplesReuseOneBuffer)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    std::vector<uint8_t*> addresses;
    ComPtr<INSSBuffer> held;
    // Each round releases its buffer when it ends, so rounds 1 to 3 get the same memory. Round 3
    // also stores a reference in held, so round 4 must be given other memory, and round 5 reuses
    // that of round 4. The address from round 0 isn't compared.
    for (int i = 0; i < 6; ++i) {
        ComPtr<INSSBuffer> buffer;
        ASSERT_EQ(reader->GetNextSample(0, buffer.put(), nullptr, nullptr, nullptr, nullptr, nullptr),
                  S_OK);
        uint8_t* data = nullptr;
        ASSERT_EQ(buffer->GetBuffer(&data), S_OK);
        addresses.push_back(data);
        if (i == 3)
            held = buffer; // the caller keeps this one
    }
    EXPECT_EQ(addresses[1], addresses[2]);
    EXPECT_EQ(addresses[2], addresses[3]);
    EXPECT_NE(addresses[4], addresses[3]);
    EXPECT_EQ(addresses[4], addresses[5]);
}

// One expected attribute. The text is compared directly for strings, gives the expected flag as
// "1" or "0" for booleans, and isn't looked at for the duration.
struct AttributeCase {
    const char16_t* name;
    WMT_ATTR_DATATYPE type;
    std::u16string text; // for strings
    // Found by the test framework to print a failing case. Narrowing each character is enough
    // because the names used below are plain ASCII.
    friend void PrintTo(const AttributeCase& c, std::ostream* out)
    {
        for (const char16_t* p = c.name; *p; ++p)
            *out << static_cast<char>(*p);
    }
};

class SyncReaderAttribute : public SyncReaderTest,
                            public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(SyncReaderAttribute, ComesWithItsTypeAndSize)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, header.putVoid()), S_OK);
    uint16_t streamNumber = 0;
    // No case expects this starting value, so a match shows that the call really wrote the type.
    WMT_ATTR_DATATYPE type = WMT_TYPE_GUID;
    uint16_t length = 0;
    // A null value pointer asks for the type and length alone; the buffer is then sized from the
    // answer.
    ASSERT_EQ(header->GetAttributeByName(&streamNumber, GetParam().name, &type, nullptr, &length),
              S_OK);
    EXPECT_EQ(type, GetParam().type);
    std::vector<uint8_t> value(length);
    uint16_t tooSmall = static_cast<uint16_t>(length - 1);
    EXPECT_EQ(header->GetAttributeByName(&streamNumber, GetParam().name, &type, value.data(),
                                         &tooSmall),
              ASF_E_BUFFERTOOSMALL);
    // The refused call must also correct the length it was given, so that a caller can retry with
    // the right size.
    EXPECT_EQ(tooSmall, length);
    ASSERT_EQ(header->GetAttributeByName(&streamNumber, GetParam().name, &type, value.data(),
                                         &length),
              S_OK);
    if (type == WMT_TYPE_STRING) {
        // The length is in bytes and includes the terminator: "Fixtures" has 8 characters, so (8 +
        // 1) × 2 = 18.
        ASSERT_EQ(length, (GetParam().text.size() + 1) * 2);
        std::u16string text(GetParam().text.size(), u'\0');
        std::memcpy(text.data(), value.data(), text.size() * 2);
        EXPECT_EQ(text, GetParam().text);
        EXPECT_EQ(value[length - 1], 0);
        EXPECT_EQ(value[length - 2], 0);
    } else if (type == WMT_TYPE_QWORD) {
        ASSERT_EQ(length, 8);
        uint64_t duration;
        std::memcpy(&duration, value.data(), 8);
        // Dividing by 1e7 turns units of 100 ns into seconds.
        EXPECT_NEAR(duration / 1e7, 2.0, 0.05);
    } else {
        ASSERT_EQ(length, 4);
        int32_t flag;
        // A boolean attribute takes four bytes, not one.
        std::memcpy(&flag, value.data(), 4);
        EXPECT_EQ(flag, GetParam().text == u"1" ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SyncReaderAttribute,
    ::testing::Values(AttributeCase{u"Duration", WMT_TYPE_QWORD, u""},
                      AttributeCase{u"Title", WMT_TYPE_STRING, u"Tone v2_stereo_44100"},
                      AttributeCase{u"Author", WMT_TYPE_STRING, u"ZOTA tests"},
                      AttributeCase{u"WM/AlbumTitle", WMT_TYPE_STRING, u"Fixtures"},
                      AttributeCase{u"HasAudio", WMT_TYPE_BOOL, u"1"},
                      AttributeCase{u"HasVideo", WMT_TYPE_BOOL, u"0"}));

TEST_F(SyncReaderTest, MissingAttributeIsNotFound)
{
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(reader->QueryInterface(IID_IWMHeaderInfo, header.putVoid()), S_OK);
    uint16_t streamNumber = 0;
    WMT_ATTR_DATATYPE type{};
    // An arbitrary non-zero length; it must come back unchanged when the name isn't found.
    uint16_t length = 5;
    EXPECT_EQ(header->GetAttributeByName(&streamNumber, u"WM/Conductor", &type, nullptr, &length),
              ASF_E_NOTFOUND);
    EXPECT_EQ(length, 5);
}

TEST_F(SyncReaderTest, CallsBeforeOpenFail)
{
    uint32_t count = 0;
    ComPtr<INSSBuffer> sample;
    EXPECT_EQ(reader->GetNextSample(0, sample.put(), nullptr, nullptr, nullptr, nullptr, nullptr),
              WMV_E_NOT_OPEN);
    EXPECT_EQ(reader->GetOutputCount(&count), WMV_E_NOT_OPEN);
    EXPECT_EQ(reader->SetRange(0, 0), WMV_E_NOT_OPEN);
    // Close is the exception: it succeeds on a reader that was never opened.
    EXPECT_EQ(reader->Close(), S_OK);
}

TEST(WMCreateSyncReader, RefusesBadArguments)
{
    // A non-null starting value lets the last check prove that a refused creation clears the
    // output pointer.
    IWMSyncReader* reader = reinterpret_cast<IWMSyncReader*>(1);
    EXPECT_EQ(WMCreateSyncReader(nullptr, 0, nullptr), E_POINTER);
    int certificate = 0;
    // The first argument points at a plain int, so the function has to refuse it for being
    // non-null, without calling a method on it.
    EXPECT_EQ(WMCreateSyncReader(reinterpret_cast<IUnknown*>(&certificate), 0, &reader),
              E_INVALIDARG);
    EXPECT_EQ(reader, nullptr);
}

struct BadCase {
    const char* name;
    HRESULT open;
    friend void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }
};

class SyncReaderBadFile : public SyncReaderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(SyncReaderBadFile, FailsToOpenAndKeepsNoReference)
{
    // Open stores the stream in the fixture even when the reader refuses it, which lets the next
    // check see that only the test's reference remains.
    EXPECT_EQ(Open(GetParam().name), GetParam().open);
    EXPECT_EQ(stream->references(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, SyncReaderBadFile,
                         ::testing::Values(BadCase{"text.wma", WMV_E_INVALID_DATA},
                                           BadCase{"truncated_header.wma", WMV_E_INVALID_DATA}));

TEST_F(SyncReaderTest, EmptyFileFailsToOpen)
{
    stream = ComPtr<MemoryStream>::attach(new MemoryStream({}));
    EXPECT_EQ(reader->OpenStream(stream.get()), WMV_E_INVALID_DATA);
}

TEST_F(SyncReaderTest, StreamFailureIsPassedOn)
{
    // Done without Open because the failure has to be set before the reader makes its first read.
    stream = ComPtr<MemoryStream>::attach(new MemoryStream(MemoryStream::Load(Fixture("v1_mono_22050.wma"))));
    stream->readFailure = static_cast<HRESULT>(0x8007001Eu);
    // The very code from Read must come back, not a general error about invalid data, so that a
    // caller can tell a failing source from a bad file.
    EXPECT_EQ(reader->OpenStream(stream.get()), static_cast<HRESULT>(0x8007001Eu));
}

TEST_F(SyncReaderTest, CutFileDeliversWhatIsThereThenFails)
{
    ASSERT_EQ(Open("truncated_data.wma"), S_OK);
    HRESULT end = S_OK;
    const std::vector<uint8_t> pcm = Join(ReadAll(&end));
    EXPECT_EQ(end, WMV_E_TRUNCATED);
    // Audio from before the cut is still delivered: more than half a second of it, at 4 bytes a
    // frame.
    EXPECT_GT(pcm.size() / 4.0 / 44100, 0.5);
}

// A damaged file must fail its read, never pass for whole: the decoder's errors
// and the packets that the demuxer passes over in silence were once dropped
// without a word, and a header the decoder refuses read as an unknown codec.
struct DamagedCase {
    const char* name;
    // Changes the file bytes in place. The layout was parsed from the intact file, so its offsets
    // describe the bytes as they were before the edit.
    std::function<void(zota::test::Bytes&, const zota::test::asf::Layout&)> edit;
    HRESULT open;
    HRESULT end;   // of the read, when the file opens
    bool someAudio; // audio from before the damage comes first
    friend void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }
};

class SyncReaderDamagedFile : public SyncReaderTest,
                              public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(SyncReaderDamagedFile, FailsTheReadAfterTheGoodAudio)
{
    using namespace zota::test::asf;
    const DamagedCase& c = GetParam();
    ASSERT_EQ(Open("v2_stereo_44100.wma"), S_OK);
    // The size of the undamaged audio is the upper bound for the checks below: a damaged file must
    // give less than this.
    const size_t whole = Join(ReadAll()).size();
    zota::test::Bytes bytes = MemoryStream::Load(Fixture("v2_stereo_44100.wma"));
    const Layout layout = Parse(bytes);
    ASSERT_TRUE(layout.ok);
    c.edit(bytes, layout);
    // The reader still holds the intact stream at this point; the next OpenStream switches it to
    // the edited one with no Close in between.
    stream = ComPtr<MemoryStream>::attach(new MemoryStream(std::move(bytes)));
    ASSERT_EQ(reader->OpenStream(stream.get()), c.open);
    // A case that must fail to open has nothing to read, so its end and someAudio values aren't
    // used.
    if (Failed(c.open))
        return;
    HRESULT end = S_OK;
    const size_t pcm = Join(ReadAll(&end)).size();
    EXPECT_EQ(end, c.end);
    if (c.someAudio) {
        // The audio before the damage must arrive, but not the full amount, or the damage would
        // have gone unnoticed.
        EXPECT_GT(pcm, 0u);
        EXPECT_LT(pcm, whole);
    } else {
        EXPECT_EQ(pcm, 0u);
    }
}

// Put takes an offset, a width in bytes and a value. Counted from the start of the wave format,
// offset 2 is the channel count, 4 the sample rate and 8 the average bytes per second. The
// function at the end turns each case name into a test name, so names must be unique and contain
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Edits, SyncReaderDamagedFile,
    ::testing::Values(
        DamagedCase{"ThreeChannels",
                    [](auto& f, const auto& l) { zota::test::asf::Put(f, l.Wave() + 2, 2, 3); },
                    S_OK, WMV_E_INVALID_DATA, false},
        DamagedCase{"NoByteRate",
                    [](auto& f, const auto& l) { zota::test::asf::Put(f, l.Wave() + 8, 4, 0); },
                    S_OK, WMV_E_INVALID_DATA, false},
        DamagedCase{"OtherSampleRate",
                    [](auto& f, const auto& l) { zota::test::asf::Put(f, l.Wave() + 4, 4, 22050); },
                    S_OK, WMV_E_INVALID_DATA, true},
        // The demuxer refuses the stream and describes none.
        DamagedCase{"UnknownStreamType",
                    [](auto& f, const auto& l) { f.at(l.streamProperties + 24) ^= 0x40; },
                    WMV_E_INVALID_DATA, S_OK, false},
        DamagedCase{"MiddleOfTheDataOverwritten",
                    [](auto& f, const auto&) {
                        // The pattern depends only on the index, so each run damages the file
                        // alike. The 3000 bytes must fit into the second half of the file, since
                        // f[i] isn't bounds-checked.
                        for (size_t i = f.size() / 2; i < f.size() / 2 + 3000; ++i)
                            f[i] = static_cast<uint8_t>(i * 7);
                    },
                    S_OK, WMV_E_INVALID_DATA, true},
        DamagedCase{"PacketInTheMiddleUnreadable",
                    [](auto& f, const auto& l) {
                        // Packets are counted from zero; half the count leaves good packets both
                        // before and after the bad one.
                        zota::test::asf::ScribblePacket(f, l, l.packets / 2);
                    },
                    S_OK, WMV_E_INVALID_DATA, true},
        DamagedCase{"LastPacketUnreadable",
                    [](auto& f, const auto& l) {
                        // Nothing follows this packet, so the loss can't show up as a gap before
                        // later audio and must still be reported at the end.
                        zota::test::asf::ScribblePacket(f, l, l.packets - 1);
                    },
                    S_OK, WMV_E_INVALID_DATA, true},
        // Two seconds announced, none there.
        DamagedCase{"NoPackets",
                    [](auto& f, const auto& l) { zota::test::asf::DropPackets(f, l); }, S_OK,
                    WMV_E_INVALID_DATA, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut inside a packet, the decoder fails on the torn packet; the cut is the cause.
TEST_F(SyncReaderTest, CutInsideAPacketIsReportedAsCut)
{
    std::vector<uint8_t> bytes = MemoryStream::Load(Fixture("v2_stereo_44100.wma"));
    const zota::test::asf::Layout layout = zota::test::asf::Parse(bytes);
    ASSERT_TRUE(layout.ok);
    // Keeps the packets before the middle one and just 100 bytes of that one, so the file ends
    // within a packet and not between two.
    bytes.resize(layout.Packet(layout.packets / 2) + 100);
    stream = ComPtr<MemoryStream>::attach(new MemoryStream(std::move(bytes)));
    ASSERT_EQ(reader->OpenStream(stream.get()), S_OK);
    HRESULT end = S_OK;
    EXPECT_GT(Join(ReadAll(&end)).size(), 0u);
    // The result must name the cut and not invalid data, which is what the damaged files of full
    // length give.
    EXPECT_EQ(end, WMV_E_TRUNCATED);
}

} // namespace
