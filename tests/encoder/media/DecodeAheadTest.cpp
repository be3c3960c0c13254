// An FFmpeg source decoding ahead on a thread of its own hands out the same
// PCM, the same end and the same failures, at the same calls, as one that
// decodes on its reader's thread; it stops and goes at any point.
#include "EncodedAudio.h"
#include "TestAudio.h"
#include "encoder/media/FfmpegSource.h"
#include "encoder/run/EncodeFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Everything a reader of the source sees: each call's result, the PCM, the
// failure's words, the verdict on the end and the library's messages.
struct Reading {
    std::vector<int64_t> results;
    std::vector<int16_t> pcm;
    uint32_t channels = 0;
    std::string error;
    std::string failure;
    std::string unproven;
    std::vector<std::string> messages;
};

// Calls of varying sizes, as the encode loop (1152 frames) and the staging
// (8192) ask, crossing the decoder's blocks at every offset; first, when
// given, the size of the first call.
Reading ReadThrough(const std::string& path, bool decodeAhead, bool checkCut = true,
                    uint32_t first = 0)
{
    Reading reading;
    bool recognised = false;
    OpenedSource opened = OpenFfmpegSource(path, checkCut, decodeAhead, recognised);
    if (!opened.source) {
        reading.failure = "no source: " + opened.reason;
        return reading;
    }
    AudioSource& source = *opened.source;
    const uint32_t channels = source.Layout().channels;
    reading.channels = channels;
    const uint32_t sizes[] = {1152, 8192, 1, 4096, 1000};
    std::vector<int16_t> chunk(size_t(std::max<uint32_t>(first, 8192)) * channels);
    uint64_t frames = 0;
    for (size_t call = 0;; ++call) {
        const uint32_t size = call == 0 && first > 0 ? first : sizes[call % std::size(sizes)];
        const int64_t got = source.Read(chunk.data(), size);
        reading.results.push_back(got);
        if (got <= 0)
            break;
        reading.pcm.insert(reading.pcm.end(), chunk.begin(), chunk.begin() + got * channels);
        frames += uint64_t(got);
    }
    if (reading.results.back() < 0) {
        reading.error = source.Error();
    } else {
        const Completeness verdict = JudgeSourceEnd(source.End(frames), source.Layout().sampleRate);
        reading.failure = verdict.failure;
        reading.unproven = verdict.unproven;
    }
    reading.messages = source.TakeMessages();
    return reading;
}

// The frames a damaged source gives before its failure, one at a time.
uint32_t GoodFrames(const std::string& path, bool checkCut)
{
    bool recognised = false;
    const OpenedSource opened = OpenFfmpegSource(path, checkCut, false, recognised);
    std::vector<int16_t> frame(opened.source->Layout().channels);
    uint32_t good = 0;
    while (opened.source->Read(frame.data(), 1) == 1)
        ++good;
    return good;
}

void ExpectSameReading(const Reading& ahead, const Reading& inline_)
{
    EXPECT_EQ(ahead.results, inline_.results);
    EXPECT_TRUE(ahead.pcm == inline_.pcm) << ahead.pcm.size() << " against " << inline_.pcm.size();
    EXPECT_EQ(ahead.error, inline_.error);
    EXPECT_EQ(ahead.failure, inline_.failure);
    EXPECT_EQ(ahead.unproven, inline_.unproven);
    EXPECT_EQ(ahead.messages, inline_.messages);
}

class DecodeAheadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    std::string Encoded(const std::string& fixture, double seconds)
    {
        const EncodedFixture& f = EncodedFixtureNamed(fixture);
        const std::string path = Path(f.name + "." + f.extension);
        const EncodeOutcome made = WriteEncodedAudio(path, f.kind, seconds, 440);
        EXPECT_TRUE(made.ok) << made.error;
        return path;
    }

    QTemporaryDir dir_;
};

// Every codec of a library's files, through each demuxer: the same PCM, to
// the sample, and the same verdict on the end.
TEST_F(DecodeAheadTest, EveryCodecDecodesTheSamePcmAhead)
{
    for (const EncodedFixture& f : StandardEncodedFixtures()) {
        if (f.decoder.empty())
            continue;
        SCOPED_TRACE(f.name);
        const std::string path = Encoded(f.name, 3.0);
        const Reading inline_ = ReadThrough(path, false);
        ASSERT_TRUE(inline_.failure.empty()) << inline_.failure;
        ASSERT_GT(inline_.pcm.size(), 0u);
        ExpectSameReading(ReadThrough(path, true), inline_);
    }
}

// Damage in the middle, a cut end and bytes appended: the failure comes at
// the same call with the same words, or the end is judged the same.
TEST_F(DecodeAheadTest, DamagedAndCutSourcesAreJudgedAsWithoutIt)
{
    struct Harm {
        const char* name;
        const char* fixture;
        enum { Garble, Cut, Append } kind;
        double at; // of the file's size
    };
    const Harm harms[] = {
        {"garbled wavpack", "WavPack", Harm::Garble, 0.5},
        {"garbled alac", "AlacM4a", Harm::Garble, 0.6},
        {"garbled mp2", "Mp2", Harm::Garble, 0.4},
        {"cut tta", "Tta", Harm::Cut, 0.7},
        {"cut adts", "AdtsAac", Harm::Cut, 0.5},
        {"cut alac", "AlacM4a", Harm::Cut, 0.8},
        {"appended to wavpack", "WavPack", Harm::Append, 0},
        {"appended to mp2", "Mp2", Harm::Append, 0},
        {"cut flac in matroska", "FlacMka", Harm::Cut, 0.6},
        {"cut ac3", "Ac3", Harm::Cut, 0.55},
    };
    for (const Harm& harm : harms) {
        SCOPED_TRACE(harm.name);
        const std::string path = Encoded(harm.fixture, 4.0);
        const auto size = fs::file_size(path);
        if (harm.kind == Harm::Cut) {
            fs::resize_file(path, uint64_t(double(size) * harm.at));
        } else {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            if (harm.kind == Harm::Garble)
                file.seekp(std::streamoff(double(size) * harm.at));
            else
                file.seekp(0, std::ios::end);
            const std::string noise(harm.kind == Harm::Garble ? 600 : 5000, '\x5A');
            file.write(noise.data(), std::streamsize(noise.size()));
        }
        // Opened as for a description too, so that a cut container reaches
        // the decoder instead of being refused at the open.
        for (const bool checkCut : {true, false}) {
            const Reading inline_ = ReadThrough(path, false, checkCut);
            EXPECT_FALSE(inline_.failure.empty() && inline_.error.empty() && checkCut)
                << "the harm went unseen";
            ExpectSameReading(ReadThrough(path, true, checkCut), inline_);
            // A call that takes exactly the frames before the failure is
            // whole; the next one fails.
            if (!inline_.error.empty()) {
                const uint32_t good = GoodFrames(path, checkCut);
                const Reading exact = ReadThrough(path, false, checkCut, good);
                ASSERT_EQ(exact.results.size(), 2u);
                EXPECT_EQ(exact.results[0], int64_t(good));
                ExpectSameReading(ReadThrough(path, true, checkCut, good), exact);
            }
        }
        fs::remove(path);
    }
}

// The source goes before any read, after one, in the middle with its decoder
// waiting on a full ring, and while its messages are taken: nothing hangs.
TEST_F(DecodeAheadTest, SourceGoesAtAnyPointMidStream)
{
    const std::string path = Encoded("AlacM4a", 20.0);
    for (const int reads : {0, 1, 3, 40, 200}) {
        SCOPED_TRACE(reads);
        bool recognised = false;
        OpenedSource opened = OpenFfmpegSource(path, true, true, recognised);
        ASSERT_TRUE(opened.source) << opened.reason;
        std::vector<int16_t> chunk(size_t(1152) * opened.source->Layout().channels);
        for (int i = 0; i < reads; ++i) {
            ASSERT_EQ(opened.source->Read(chunk.data(), 1152), 1152);
            if (i == reads / 2)
                opened.source->TakeMessages();
        }
        if (reads == 3)
            ::usleep(20000); // the decoder fills the ring and sleeps on it
        opened.source.reset();
    }
}

// A stop asked for while the decoder runs ahead ends the file at once, and a
// later encode of the same file is whole.
TEST_F(DecodeAheadTest, StopDuringDecodeAheadEndsTheEncode)
{
    const std::string source = Encoded("AacM4a", 30.0);
    EncodeJob job{source, Path("out.mp3"), DefaultEncoderConfig(), false, {}, {}};
    job.tags.enabled = false;
    job.keepStopped = false;
    int reports = 0;
    const EncodeVerdict stopped = EncodeFile(
        job,
        [&](uint64_t, uint64_t, int, int, bool& stop) {
            ++reports;
            stop = true;
        },
        {});
    EXPECT_EQ(stopped.result, EncodeResult::Stopped) << stopped.reason;
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(fs::exists(Path("out.mp3")));
    const EncodeVerdict whole = EncodeFile(job, {}, {});
    ASSERT_EQ(whole.result, EncodeResult::Complete) << whole.reason;
    const DecodedAudio decoded = DecodeAudio(Path("out.mp3"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(double(decoded.frames) / decoded.sampleRate, 30.0, 0.1);
}

} // namespace
