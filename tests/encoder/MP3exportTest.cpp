// The encode loops, checked by decoding what they write.
#include "EncodeHelpers.h"
#include "Exception.h"
#include "encoder/MP3export.h"
#include "Mp3Frames.h"
#include "encoder/source/SndFile.h"
#include "TestAudio.h"
#include "lame_enc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace zota::test;

namespace {

// Sources are sized in whole chunks so that the number of progress calls is known beforehand: 128
// chunks are 147456 frames, about 3.34 s at 44100 Hz.
constexpr int64_t ChunkFrames = 1152;

// One row describes the source file, the configuration and the output rate to expect, which may
// differ from the source rate.
struct RoundTripCase {
    const char* name;
    int format;
    int rate;
    int channels;
    int32_t mode;
    bool vbr;
    uint32_t kbps; // the minimum when VBR
    int32_t vbrQuality;
    double toneHz;
    int outputRate; // what LAME picks for this rate and bit rate
};

class EncodeSndFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // GoogleTest builds a new fixture for each row, so the fixed file names below cannot clash
    // between rows.
    QTemporaryDir dir;
};

TEST_P(EncodeSndFileRoundTrip, DecodesToTheSameToneLengthAndLayout)
{
    const RoundTripCase c = GetParam();
    const std::string source = dir.filePath("source").toStdString();
    const std::string mp3 = dir.filePath("out.mp3").toStdString();
    constexpr double seconds = 1.0;
    // An assertion ends the test here, since nothing after it means anything without a source.
    ASSERT_TRUE(WriteTone(source, c.format, c.rate, c.channels, seconds, c.toneHz));

    // The maximum bit rate is left at 0, also in the VBR rows.
    const TEncoderConfig config =
        MakeConfig(uint32_t(c.rate), c.mode, c.kbps, c.vbr, c.vbrQuality);
    const EncodeOutcome outcome = EncodeSndFileTo(source, mp3, config);
    ASSERT_TRUE(outcome.opened);
    EXPECT_TRUE(outcome.result);

    // The MP3 is examined twice: decoding shows what a listener gets, while the scan looks at the
    // frames and the tag themselves.
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok) << audio.error;
    const Mp3Scan scan = ScanMp3(mp3);
    ASSERT_TRUE(scan.ok);
    // The channel count follows the mode and not the source, so four source channels in joint
    // stereo must still give two.
    EXPECT_EQ(audio.channels, c.mode == BE_MP3_MODE_MONO ? 1 : 2);
    EXPECT_EQ(audio.sampleRate, c.outputRate);
    EXPECT_EQ(scan.sampleRate, c.outputRate);
    // The first frame has to start at the first byte of the file.
    EXPECT_EQ(scan.leadingGarbage, 0);

    for (int ch = 0; ch < audio.channels; ++ch) {
        const std::vector<float> samples = audio.Channel(ch);
        // Same tone: no double or half speed, no wrong rate in the header.
        EXPECT_NEAR(DominantFrequency(samples, audio.sampleRate), c.toneHz, c.toneHz * 0.02)
            << "channel " << ch;
        // Whatever the codec adds around it, the tone itself lasts as long.
        EXPECT_NEAR(AudibleSeconds(samples, audio.sampleRate), seconds, 0.05) << "channel " << ch;
        // Neither silenced nor normalised: a 0.5 sine has an RMS of 0.354.
        EXPECT_NEAR(Rms(samples), 0.354, 0.06) << "channel " << ch;
    }

    if (c.vbr) {
        ASSERT_TRUE(scan.hasTag);
        // The tag sits in a frame of its own, which the scan counts but the tag does not: 40
        // scanned frames would mean a tag value of 39.
        EXPECT_EQ(scan.tagFrames, uint32_t(scan.frames - 1)); // audio frames after the tag
        // The byte count in the tag covers the whole file, the tag's own frame included.
        EXPECT_EQ(scan.tagBytes, uint32_t(FileSize(mp3)));
        // The rewritten tag also carries delay and padding: the decoder trims to the source.
        EXPECT_NEAR(audio.Seconds(), seconds, 0.05);
    } else {
        EXPECT_FALSE(scan.hasTag);
        // Equal extremes mean that no frame of a CBR file strayed from the one bit rate.
        EXPECT_EQ(scan.minBitrateKbps, scan.maxBitrateKbps);
    }
}

// The rows vary sample format, rate, channel count and mode together, and give nearly each one its
// own tone, so that a wrong rate or a mixed-up source shows as a wrong frequency. The last row is
// the one whose output rate differs from its source: 44100 Hz in, 16000 Hz out.
INSTANTIATE_TEST_SUITE_P(
    Sources, EncodeSndFileRoundTrip,
    ::testing::Values(
        RoundTripCase{"Wav16_44k_Stereo_Cbr128", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                      BE_MP3_MODE_STEREO, false, 128, 0, 440, 44100},
        RoundTripCase{"Aiff16_48k_Joint_Cbr320", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2,
                      BE_MP3_MODE_JSTEREO, false, 320, 0, 1000, 48000},
        RoundTripCase{"Flac_22k_Mono_Cbr32", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1,
                      BE_MP3_MODE_MONO, false, 32, 0, 500, 22050},
        RoundTripCase{"Wav8_8k_Mono_Vbr9", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1,
                      BE_MP3_MODE_MONO, true, 8, 9, 300, 8000},
        RoundTripCase{"Wav24_44k_Joint_Vbr0", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2,
                      BE_MP3_MODE_JSTEREO, true, 32, 0, 2000, 44100},
        // Float data at its own level: neither near silence nor scaled to its peak.
        RoundTripCase{"WavFloat_48k_Stereo_Vbr4", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2,
                      BE_MP3_MODE_STEREO, true, 32, 4, 1500, 48000},
        // Layout fitting: stereo mixed down, mono doubled, four channels to two.
        RoundTripCase{"WavDouble_22k_StereoToMono_Cbr64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 22050,
                      2, BE_MP3_MODE_MONO, false, 64, 0, 700, 22050},
        RoundTripCase{"Aiff8_8k_MonoToStereo_Cbr32", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8000, 1,
                      BE_MP3_MODE_STEREO, false, 32, 0, 400, 8000},
        RoundTripCase{"Wav16_44k_FourChannelsToJoint_Cbr128", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      44100, 4, BE_MP3_MODE_JSTEREO, false, 128, 0, 880, 44100},
        // 32 kbit/s cannot carry 44.1 kHz stereo: LAME picks a lower output rate.
        RoundTripCase{"Wav16_44k_Stereo_Cbr32", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                      BE_MP3_MODE_STEREO, false, 32, 0, 440, 16000}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects every progress call.
struct ProgressLog {
    struct Call {
        uint32_t position;
        uint32_t total;
    };
    std::vector<Call> calls;
    // The call that stops is itself recorded, so a stop at call 1 leaves one entry in the list.
    int stopAtCall = 0; // 1-based; 0 never

    // The callback keeps a pointer to this log, so the log has to stay in place until the encode
    // has returned.
    TEncodeProgressEvent Event()
    {
        return [this](uint32_t position, uint32_t total, int, int, bool& stop) {
            // The loop must hand over the flag cleared; the callback only ever sets it.
            EXPECT_FALSE(stop);
            calls.push_back({position, total});
            if (int(calls.size()) == stopAtCall)
                stop = true;
        };
    }
};

class EncodeLoopTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // A 16-bit WAV tone of an exact number of frames.
    std::string Source(int64_t frames, int channels = 2, int rate = 44100)
    {
        // The name is fixed, so a second call within one test overwrites the first source.
        const std::string path = Path("source.wav");
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(
            WriteToneFrames(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames, 440));
        return path;
    }

    // This must stay declared before mp3: members are initialised in declaration order, and Path()
    // reads dir.
    QTemporaryDir dir;
    const std::string mp3 = Path("out.mp3");
};

// An MP3 without audio used to stand for a source without frames.
TEST_F(EncodeLoopTest, EmptySourceFailsWithoutProgress)
{
    ProgressLog log;
    // A source without frames raises an error. It does not return false, which is what a stop or a
    // refused configuration gives.
    EXPECT_THROW(
        EncodeSndFileTo(Source(0), mp3, MakeConfig(44100, BE_MP3_MODE_STEREO, 128), log.Event()),
        EEncodeFailed);
    EXPECT_TRUE(log.calls.empty());
}

// The list fixes both how many calls are expected and what each one reports; an empty list means
// no call at all.
struct ChunkCase {
    const char* name;
    int64_t frames;
    int sourceChannels;
    int32_t mode;
    std::vector<uint32_t> positions; // expected progress positions, in source bytes
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ChunkCadence : public EncodeLoopTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkCadence, ReportsEvery128ChunksInSourceBytes)
{
    const ChunkCase c = GetParam();
    ProgressLog log;
    const EncodeOutcome outcome = EncodeSndFileTo(Source(c.frames, c.sourceChannels), mp3,
                                                  MakeConfig(44100, c.mode, 128), log.Event());
    EXPECT_TRUE(outcome.result);
    // Two bytes for each 16-bit sample, in the channels of the source and not of the mode: 128
    // stereo chunks make 147456 * 2 * 2 = 589824 bytes.
    const uint32_t total = uint32_t(c.frames * c.sourceChannels * 2);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(log.calls.size(), c.positions.size());
    for (size_t i = 0; i < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].position, c.positions[i]);
        EXPECT_EQ(log.calls[i].total, total);
    }
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok);
    // The length is checked for each row, so chunks that go unreported, such as a short 129th,
    // must still be encoded.
    EXPECT_NEAR(AudibleSeconds(audio.Channel(0), 44100), double(c.frames) / 44100, 0.05);
}

// Two channels of two bytes make 4 bytes a frame, so a full stereo chunk is 4608 bytes.
constexpr uint32_t StereoChunk = 1152 * 4;
// The rows sit on both sides of the 128-chunk border. One frame under still fills the 128th chunk
// in part and reports 147455 * 4 = 589820, which is also its total; 127 chunks report nothing.
INSTANTIATE_TEST_SUITE_P(
    Counts, ChunkCadence,
    ::testing::Values(
        // Exactly 128 chunks: one call, and it carries Position == Total.
        ChunkCase{"Exactly128", 128 * ChunkFrames, 2, BE_MP3_MODE_STEREO, {128 * StereoChunk}},
        // An exact multiple ends on a full chunk: no extra empty chunk, no extra call.
        ChunkCase{"Exactly256", 256 * ChunkFrames, 2, BE_MP3_MODE_STEREO,
                  {128 * StereoChunk, 256 * StereoChunk}},
        // One frame more: a short 129th chunk that is not reported.
        ChunkCase{"OneFrameOver128", 128 * ChunkFrames + 1, 2, BE_MP3_MODE_STEREO,
                  {128 * StereoChunk}},
        // A short 128th chunk is still the 128th: the call carries Position == Total.
        ChunkCase{"OneFrameUnder128", 128 * ChunkFrames - 1, 2, BE_MP3_MODE_STEREO,
                  {uint32_t(128 * ChunkFrames - 1) * 4}},
        ChunkCase{"Exactly127", 127 * ChunkFrames, 2, BE_MP3_MODE_STEREO, {}},
        // Mixed down for mono: the count stays in the stereo source's bytes.
        ChunkCase{"StereoSourceMonoMode", 128 * ChunkFrames, 2, BE_MP3_MODE_MONO,
                  {128 * StereoChunk}},
        // Doubled for stereo: a mono source's chunk is 1152 two-byte samples.
        ChunkCase{"MonoSourceJointMode", 128 * ChunkFrames, 1, BE_MP3_MODE_JSTEREO,
                  {128 * 1152 * 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The source has 400 chunks, about 10.4 s, and the stop comes with the first report at chunk 128,
// so about 3.34 s must be audible.
TEST_F(EncodeLoopTest, StopFromTheCallbackEndsWithAShorterCompleteFile)
{
    ProgressLog log;
    log.stopAtCall = 1;
    const EncodeOutcome outcome = EncodeSndFileTo(Source(400 * ChunkFrames), mp3,
                                                  MakeConfig(44100, BE_MP3_MODE_STEREO, 128),
                                                  log.Event());
    // A stop returns false although the file is complete, so false alone does not mean that the
    // output is unusable.
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(log.calls.size(), 1u);
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok);
    // No chunk after the stop, and the flushed end made it to the file.
    EXPECT_NEAR(AudibleSeconds(audio.Channel(0), 44100), 128.0 * ChunkFrames / 44100, 0.05);
}

// Data ending before its announced length used to pass for the whole source.
TEST_F(EncodeLoopTest, DataEndingBeforeItsAnnouncedLengthFailsAfterAValidMp3)
{
    // EncodeSndFile is called directly because EncodeSndFileTo passes on the true length and
    // leaves no place for a false one.
    SndFile input(Source(50 * ChunkFrames));
    SF_INFO claimed = input.Info();
    claimed.frames = 100'000'000; // far more than the file holds
    Fd output = CreateOutput(mp3);
    ProgressLog log;
    // The error is caught by hand so that its text can be checked and the output examined
    // afterwards.
    try {
        EncodeSndFile(input.Handle(), output.Get(), claimed, log.Event(),
                      MakeConfig(44100, BE_MP3_MODE_STEREO, 128));
        ADD_FAILURE() << "no error raised";
    } catch (const EEncodeFailed& e) {
        // Both times come from frames over the rate: 50 * 1152 / 44100 is 1.31 s, and 100000000 /
        // 44100 is 2267.57 s.
        EXPECT_NE(std::string(e.what()).find("ends after 1.31 s of the 2267.57 s"), std::string::npos)
            << e.what();
    }
    output.Close();
    EXPECT_TRUE(log.calls.empty()); // no empty chunks counted up to the claimed length
    // The error comes after the data that was there has been encoded, so the file must hold all 50
    // chunks.
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok);
    EXPECT_NEAR(AudibleSeconds(audio.Channel(0), 44100), 50.0 * ChunkFrames / 44100, 0.05);
}

// 300 chunks pass the 128th and the 256th, where a report falls due, so the loop has to get by
// those points without a callback and go on to the end, about 7.84 s.
TEST_F(EncodeLoopTest, WithoutCallbackEverythingIsEncoded)
{
    const EncodeOutcome outcome = EncodeSndFileTo(Source(300 * ChunkFrames), mp3,
                                                  MakeConfig(44100, BE_MP3_MODE_STEREO, 128));
    EXPECT_TRUE(outcome.result);
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok);
    EXPECT_NEAR(AudibleSeconds(audio.Channel(0), 44100), 300.0 * ChunkFrames / 44100, 0.05);
}

// The pair is sample rate first, then bit rate.
class RefusedConfig : public EncodeLoopTest,
                      public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(RefusedConfig, BothLoopsReturnFalseAndWriteNothing)
{
    const auto [rate, kbps] = GetParam();
    const TEncoderConfig config = MakeConfig(rate, BE_MP3_MODE_STEREO, kbps);
    const std::string source = Source(10 * ChunkFrames);
    ProgressLog log;
    EXPECT_FALSE(EncodeSndFileTo(source, mp3, config, log.Event()).result);
    // The size is 0 and not -1: the output was created before the encoder refused, and nothing was
    // written to it.
    EXPECT_EQ(FileSize(mp3), 0);

    Fd input = OpenInput(source);
    // Opening truncates the file again, so the second size check speaks for the second loop alone.
    Fd output = CreateOutput(mp3);
    EXPECT_FALSE(EncodeWaveFile(input.Get(), output.Get(), config, log.Event()));
    EXPECT_EQ(FileSize(mp3), 0);
    EXPECT_TRUE(log.calls.empty());
}

// Each row spoils one value and keeps the other usable: a rate of 0 with 128 kbit/s, then 44100 Hz
// with 999 kbit/s.
INSTANTIATE_TEST_SUITE_P(Configs, RefusedConfig,
                         ::testing::Values(std::pair{0u, 128u}, std::pair{44100u, 999u}));

// Turns a raised error into text that can be compared. Errors not derived from Exception pass
// through and fail the test by themselves.
std::string MessageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& e) {
        return e.what();
    }
    // This text matches no expected message, so a run without an error fails the comparison and
    // says why.
    return "(nothing raised)";
}

// The tag a VBR stream leaves is dropped when the next stream is closed; after
// a failure that tells us the loop closed its stream before raising.
void LeaveAVbrTagOnThisThread(const std::string& dir)
{
    // The names differ from those of the fixture, so the source and output of the calling test are
    // left alone.
    const std::string source = dir + "/vbr.wav", mp3 = dir + "/vbr.mp3";
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.1, 440));
    Fd output = CreateOutput(mp3);
    SndFile input(source);
    // EncodeSndFile is used by itself because EncodeSndFileTo would go on to write the header, and
    // the tag has to stay pending. A failed assertion here leaves this function only, not the test
    // that called it.
    ASSERT_TRUE(EncodeSndFile(input.Handle(), output.Get(), input.Info(), {},
                              MakeConfig(44100, BE_MP3_MODE_STEREO, 128, true)));
}

TEST_F(EncodeLoopTest, WriteFailureInTheMiddleKeepsEarlierBytesAndClosesTheStream)
{
    LeaveAVbrTagOnThisThread(dir.path().toStdString());
    const std::string source = Source(300 * ChunkFrames);
    Fd output = CreateOutput(mp3);
    // The device opens normally, but writing to it fails with a disk-full error.
    const Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsOpen());
    // Shows that the callback ran and the swap worked; otherwise the error could have come from
    // somewhere else.
    bool swapped = false;
    // After 128 chunks the output descriptor starts pointing at a full device.
    const TEncodeProgressEvent failLater = [&](uint32_t, uint32_t, int, int out, bool&) {
        // dup2 keeps the descriptor number and changes what it refers to, so the loop goes on
        // writing to the same number and fails there. What was written earlier is already in the
        // file.
        swapped = ::dup2(full.Get(), out) == out;
    };
    SndFile input(source);
    // 300 chunks leave 172 to encode after the swap at chunk 128, enough to force further writes.
    EXPECT_EQ(MessageOf([&] {
                  EncodeSndFile(input.Handle(), output.Get(), input.Info(), failLater,
                                MakeConfig(44100, BE_MP3_MODE_STEREO, 128));
              }),
              "Erreur d'écriture");
    ASSERT_TRUE(swapped);
    const Mp3Scan scan = ScanMp3(mp3);
    EXPECT_TRUE(scan.ok);
    // The limit lies a little under 128 because the encoder still holds back some frames when the
    // writes begin to fail.
    EXPECT_GE(scan.frames, 120); // the first 128 chunks' frames stay
    // With the failed stream closed, the tag left at the start is gone and there is nothing to
    // write. Success here would mean that the old tag was still pending.
    EXPECT_EQ(beWriteVBRHeader(mp3.c_str()), BE_ERR_INVALID_HANDLE);
}

TEST_F(EncodeLoopTest, OutputOnAFullDeviceRaisesTheWriteMessage)
{
    const Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    // 20 chunks never reach a progress report, so the error has to come from the writes alone.
    SndFile input(Source(20 * ChunkFrames));
    EXPECT_EQ(MessageOf([&] {
                  EncodeSndFile(input.Handle(), full.Get(), input.Info(), {},
                                MakeConfig(44100, BE_MP3_MODE_STEREO, 128));
              }),
              "Erreur d'écriture");
}

TEST_F(EncodeLoopTest, UnreadableInputRaisesTheReadMessageAndClosesTheStream)
{
    LeaveAVbrTagOnThisThread(dir.path().toStdString());
    const std::string source = Source(20 * ChunkFrames);
    // The source exists and has samples, but reading from a write-only descriptor fails. That must
    // count as an error and not as the end of the input.
    const Fd writeOnly(::open(source.c_str(), O_WRONLY | O_CLOEXEC));
    Fd output = CreateOutput(mp3);
    EXPECT_EQ(MessageOf([&] {
                  // This encode is itself VBR, so the check below also shows that a failed one
                  // leaves no tag of its own.
                  EncodeWaveFile(writeOnly.Get(), output.Get(),
                                 MakeConfig(44100, BE_MP3_MODE_STEREO, 128, true), {});
              }),
              "Erreur de lecture");
    EXPECT_EQ(beWriteVBRHeader(mp3.c_str()), BE_ERR_INVALID_HANDLE);
}

TEST_F(EncodeLoopTest, LoopForcesTheRecordFieldsOnItsOwnCopy)
{
    // The fields below are set against what the loop forces, so a value let through from the
    // caller would show up in the frame header.
    TEncoderConfig config = MakeConfig(44100, BE_MP3_MODE_STEREO, 128);
    config.bCRC = config.bPrivate = ConfigTrue;
    config.bCopyright = config.bOriginal = ConfigFalse;
    config.dwReSampleRate = 22050;
    config.dwEmphasis = 1;
    // Kept for a comparison byte by byte, which also covers fields this test does not name.
    const TEncoderConfig before = config;
    EXPECT_TRUE(EncodeSndFileTo(Source(10 * ChunkFrames), mp3, config).result);
    EXPECT_EQ(std::memcmp(&before, &config, sizeof config), 0);

    std::ifstream in(mp3, std::ios::binary);
    // An MPEG frame header is four bytes long, and the file starts with one.
    unsigned char header[4] = {};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), 4));
    // This bit is inverted: 1 means that no checksum follows, although bCRC was switched on above.
    EXPECT_EQ(header[1] & 0x01, 1);    // no CRC
    EXPECT_EQ(header[2] & 0x01, 0);    // private bit off
    EXPECT_EQ(header[3] & 0x08, 0x08); // copyright
    EXPECT_EQ(header[3] & 0x04, 0x04); // original
    EXPECT_EQ(header[3] & 0x03, 0);    // no emphasis
    EXPECT_EQ(ScanMp3(mp3).sampleRate, 44100); // no resampling asked of the encoder
}

// EncodeWaveFile reads past a 44-byte header; the WMA staging writes one.
class EncodeWaveFileTest : public EncodeLoopTest {
protected:
    // A canonical header (or 44 bytes of zeros) and then a 16-bit tone.
    std::string WaveInput(int channels, bool header, int64_t frames, int rate = 44100)
    {
        // Writes the samples by hand, without libsndfile, so the 44 bytes in front of them are
        // known exactly.
        const std::string path = Path("input.pcm");
        std::ofstream out(path, std::ios::binary);
        // Writes the lowest byte first, as WAV requires: put(16, 4) gives 10 00 00 00 in
        // hexadecimal.
        auto put = [&out](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.put(char(value >> (8 * i)));
        };
        // One second of stereo at 44100 Hz is 44100 * 2 * 2 = 176400 bytes.
        const uint32_t data = uint32_t(frames * channels * 2);
        if (header) {
            out.write("RIFF", 4);
            // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
            put(36 + data, 4);
            out.write("WAVEfmt ", 8);
            // The format part is 16 bytes: type 1 for plain PCM, channels, rate, bytes per second,
            // bytes per frame and bits per sample. With the data mark and its size, the header
            // ends at byte 44.
            put(16, 4);
            put(1, 2);
            put(uint32_t(channels), 2);
            put(uint32_t(rate), 4);
            put(uint32_t(rate * channels * 2), 4);
            put(uint32_t(channels * 2), 2);
            put(16, 2);
            out.write("data", 4);
            put(data, 4);
        } else {
            // The zeros keep the samples at offset 44 but say nothing about channels or rate.
            for (int i = 0; i < 44; ++i)
                out.put(0);
        }
        for (int64_t f = 0; f < frames; ++f) {
            // 16384 is half of the 16-bit full scale, and each channel gets the same sample.
            const auto v = int16_t(std::lrint(16384 * std::sin(2 * M_PI * 440 * double(f) / rate)));
            for (int c = 0; c < channels; ++c)
                put(uint16_t(v), 2);
        }
        return path;
    }

    // Encodes at 44100 Hz and 128 kbit/s CBR. Log and result may be null when the test has no use
    // for them.
    DecodedAudio Encode(const std::string& input, int32_t mode, ProgressLog* log = nullptr,
                        bool* result = nullptr)
    {
        Fd in = OpenInput(input);
        Fd out = CreateOutput(mp3);
        const bool ok = EncodeWaveFile(in.Get(), out.Get(), MakeConfig(44100, mode, 128),
                                       log ? log->Event() : TEncodeProgressEvent{});
        if (result)
            *result = ok;
        // The output is closed before it is decoded by its path.
        out.Close();
        return DecodeAudio(mp3);
    }
};

struct WaveLayoutCase {
    const char* name;
    int channels;
    bool header;
    int32_t mode;
};

// Joins the WAV fixture with a parameter, as ChunkCadence does.
class EncodeWaveFileLayout : public EncodeWaveFileTest,
                             public ::testing::WithParamInterface<WaveLayoutCase> {};

TEST_P(EncodeWaveFileLayout, SamplesAfterTheHeaderKeepToneAndLength)
{
    const WaveLayoutCase c = GetParam();
    bool result = false;
    // 44100 frames at 44100 Hz are the one second checked below.
    const DecodedAudio audio = Encode(WaveInput(c.channels, c.header, 44100), c.mode, nullptr, &result);
    EXPECT_TRUE(result);
    ASSERT_TRUE(audio.ok) << audio.error;
    EXPECT_EQ(audio.channels, c.mode == BE_MP3_MODE_MONO ? 1 : 2);
    for (int ch = 0; ch < audio.channels; ++ch) {
        // A wrong channel count would halve or double the tone, far outside the 9 Hz allowed.
        EXPECT_NEAR(DominantFrequency(audio.Channel(ch), 44100), 440, 9);
        EXPECT_NEAR(AudibleSeconds(audio.Channel(ch), 44100), 1.0, 0.05);
    }
}

// In the headerless rows the source channels equal those of the mode, since nothing in the file
// could tell the loop otherwise.
INSTANTIATE_TEST_SUITE_P(
    Layouts, EncodeWaveFileLayout,
    ::testing::Values(WaveLayoutCase{"StereoHeaderJoint", 2, true, BE_MP3_MODE_JSTEREO},
                      WaveLayoutCase{"MonoHeaderStereo", 1, true, BE_MP3_MODE_STEREO},
                      WaveLayoutCase{"StereoHeaderMono", 2, true, BE_MP3_MODE_MONO},
                      // No header: the samples are taken in the mode's own layout.
                      WaveLayoutCase{"HeaderlessStereo", 2, false, BE_MP3_MODE_STEREO},
                      WaveLayoutCase{"HeaderlessMono", 1, false, BE_MP3_MODE_MONO}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EncodeWaveFileTest, InputOfHeaderOnlyOrLessEncodesNothingAndSucceeds)
{
    // The sizes are no input at all, a cut header, and a whole header's length without a sample
    // after it.
    for (const int size : {0, 10, 44}) {
        const std::string path = Path("short.pcm");
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before Encode opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size_t(size), 'x');
        ProgressLog log;
        bool result = false;
        // The decoded audio is ignored, since there were no samples to find again.
        Encode(path, BE_MP3_MODE_STEREO, &log, &result);
        EXPECT_TRUE(result) << size;
        EXPECT_TRUE(log.calls.empty()) << size;
    }
}

// With the header counted, the position would be 44 bytes higher, 589868 instead of 589824.
TEST_F(EncodeWaveFileTest, ReportsInInputBytesAfterTheHeader)
{
    ProgressLog log;
    bool result = false;
    Encode(WaveInput(2, true, 128 * ChunkFrames), BE_MP3_MODE_STEREO, &log, &result);
    EXPECT_TRUE(result);
    // Asserted before the first entry is read, which would not exist without a call.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].position, 128 * StereoChunk);
    EXPECT_EQ(log.calls[0].total, 128 * StereoChunk);
}

} // namespace
