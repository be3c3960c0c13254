// Long sources that cannot be read from any frame (ALAC in MP4, Ogg Vorbis,
// WMA) split on two threads through one staged PCM copy; a temporary folder
// that fills up fails the file instead of making a short MP3.
#include "encoder/run/EncodeFile.h"

#include "Debug.h"
#include "EncodedAudio.h"
#include "FileSizeCap.h"
#include "Mp3Frames.h"
#include "TestAudio.h"
#include "encoder/media/FfmpegSource.h"
#include "encoder/wma/asfread.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int Rate = 22050;

int FilesIn(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file();
    return count;
}

class StagedSplitTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
        SetQuestionHandler([](const std::string&, const std::string&, QuestionIcon) { return true; });
        fs::create_directories(Path("tmp"));
        previousTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", Path("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        SetQuestionHandler({});
        if (previousTmp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTmp_.c_str(), 1);
    }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    static EncodeJob Job(const std::string& source, const std::string& output, unsigned threads)
    {
        EncodeJob job{source, output, DefaultEncoderConfig(), false, {}, {}};
        job.config.dwSampleRate = Rate;
        job.config.nMode = BE_MP3_MODE_MONO;
        job.config.dwBitrate = 64;
        job.tags.enabled = false;
        job.threads = threads;
        return job;
    }

    QTemporaryDir dir_;
    std::string previousTmp_;
};

struct StagedCase {
    const char* name;
    const char* extension;
    EncodedKind kind; // empty muxer: written by libsndfile as Ogg Vorbis
};

// Ten minutes each, as a library's long tracks: split through staging, the MP3
// decodes to the length of the one-stream MP3 and carries one header frame.
TEST_F(StagedSplitTest, UnseekableSourcesSplitThroughStagingToTheSingleStreamLength)
{
    const StagedCase cases[] = {
        {"alac", "m4a", {.muxer = "ipod", .codec = "alac", .channels = 1, .rate = Rate,
                         .sampleFormat = "s16p"}},
        {"vorbis", "ogg", {}},
        {"wma", "wma", {.muxer = "asf", .codec = "wmav2", .channels = 1, .rate = Rate}},
    };
    for (const StagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool wma = std::string(c.extension) == "wma";
#ifdef ASFREAD_LIBRARY_PATH
        if (wma) {
            ASSERT_TRUE(LoadAsfreadFrom(ASFREAD_LIBRARY_PATH));
        }
#else
        // A build without WMA support has no reader for the third case.
        if (wma)
            continue;
#endif
        const std::string source = Path(std::string(c.name) + "." + c.extension);
        if (c.kind.muxer.empty()) {
            ASSERT_TRUE(WriteTone(source, SF_FORMAT_OGG | SF_FORMAT_VORBIS, Rate, 1, 600.0, 440));
        } else {
            const EncodeOutcome made = WriteEncodedAudio(source, c.kind, 600.0, 440);
            ASSERT_TRUE(made.ok) << made.error;
        }
        const std::string split = Path(std::string(c.name) + "-split.mp3");
        const std::string single = Path(std::string(c.name) + "-single.mp3");
        const EncodeVerdict splitVerdict = EncodeFile(Job(source, split, 2), {}, {});
        ASSERT_EQ(splitVerdict.result, EncodeResult::Complete) << splitVerdict.reason;
        const EncodeVerdict singleVerdict = EncodeFile(Job(source, single, 1), {}, {});
        ASSERT_EQ(singleVerdict.result, EncodeResult::Complete) << singleVerdict.reason;

        // The single stream ends with LAME's text in its last frame's spare
        // bytes, the joined one with zeros: a split shows in the bytes.
        EXPECT_NE(FileContents(split), FileContents(single));
        const Mp3Scan scan = ScanMp3(split);
        ASSERT_TRUE(scan.ok && scan.hasTag);
        EXPECT_EQ(scan.tagFrames, uint32_t(scan.frames - 1));
        const DecodedAudio joined = DecodeAudio(split);
        const DecodedAudio whole = DecodeAudio(single);
        ASSERT_TRUE(joined.ok && whole.ok) << joined.error << whole.error;
        EXPECT_EQ(joined.frames, whole.frames);
        EXPECT_NEAR(DominantFrequency(joined.Channel(0), joined.sampleRate), 440, 2);
        EXPECT_EQ(FilesIn(Path("tmp")), 0);
        if (wma)
            EndAsfreadBinding();
    }
}

// A temporary folder that fills up while a source is staged fails the file
// naming the folder: no MP3, the source kept although it was to be deleted.
TEST_F(StagedSplitTest, FullTemporaryFolderFailsTheFileAndKeepsTheSource)
{
    const std::string source = Path("long.oga");
    const EncodedKind kind{.muxer = "oga", .codec = "flac", .channels = 1, .rate = Rate,
                           .sampleFormat = "s16"};
    ASSERT_TRUE(WriteEncodedAudio(source, kind, 60.0, 440).ok);
    const std::string before = FileContents(source);
    const std::string output = Path("long.mp3");
    EncodeJob job = Job(source, output, 2);
    job.minPieceSeconds = 5;
    job.deleteSource = true;
    EncodeVerdict verdict;
    {
        // The staged copy (60 s of 16-bit PCM) cannot grow past 1 MB.
        const FileSizeCap cap(1 << 20);
        ASSERT_TRUE(cap.Active());
        verdict = EncodeFile(job, {}, {});
    }
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find("cannot write a temporary file in " + Path("tmp")),
              std::string::npos)
        << verdict.reason;
    EXPECT_TRUE(FileContents(source) == before);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
    EXPECT_EQ(FilesIn(Path("tmp")), 0);
}

// A stop while the source is staged ends the file with no MP3 and nothing
// left in the temporary folder.
TEST_F(StagedSplitTest, StopWhileStagingLeavesNoMp3)
{
    const std::string source = Path("long.oga");
    const EncodedKind kind{.muxer = "oga", .codec = "flac", .channels = 1, .rate = Rate,
                           .sampleFormat = "s16"};
    ASSERT_TRUE(WriteEncodedAudio(source, kind, 60.0, 440).ok);
    const std::string output = Path("long.mp3");
    EncodeJob job = Job(source, output, 2);
    job.minPieceSeconds = 5;
    job.deleteSource = true;
    int reports = 0;
    uint64_t lastTotal = 0;
    const EncodeVerdict verdict = EncodeFile(
        job,
        [&](uint64_t position, uint64_t total, int, int, bool& stop) {
            ++reports;
            lastTotal = total;
            EXPECT_LE(position, total / 2) << "staging reports the first half";
            stop = true;
        },
        {});
    EXPECT_EQ(verdict.result, EncodeResult::Stopped);
    EXPECT_EQ(reports, 1);
    EXPECT_GT(lastTotal, 0u);
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
    EXPECT_EQ(FilesIn(Path("tmp")), 0);
}

// The PCM an FFmpeg source gives, read on its own thread in the staging's
// chunks, as a 16-bit WAV; and where a damaged one fails, in the staging's words.
struct Decoded {
    bool ok = false;
    std::string failure;
};
Decoded DecodeToWave(const std::string& source, const std::string& wave)
{
    Decoded decoded;
    bool recognised = false;
    const OpenedSource opened = OpenFfmpegSource(source, true, false, recognised);
    if (!opened.source)
        return decoded;
    const SourceLayout layout = opened.source->Layout();
    SF_INFO info{};
    info.samplerate = int(layout.sampleRate);
    info.channels = int(layout.channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(wave.c_str(), SFM_WRITE, &info);
    if (!file)
        return decoded;
    std::vector<int16_t> chunk(size_t(8192) * layout.channels);
    uint64_t frames = 0;
    for (;;) {
        const int64_t got = opened.source->Read(chunk.data(), 8192);
        if (got < 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f s", double(frames) / layout.sampleRate);
            decoded.failure = source + ": the audio cannot be decoded after " + seconds + ": " +
                              opened.source->Error();
            break;
        }
        if (got == 0)
            break;
        sf_writef_short(file, chunk.data(), got);
        frames += uint64_t(got);
    }
    sf_close(file);
    decoded.ok = decoded.failure.empty();
    return decoded;
}

// The pieces read the copy while it is staged, planned on the length the
// source announces; whether that holds (ALAC) or the decoder ends after it
// (ADTS) or before it (MP3 without a header frame: both estimate it), the MP3
// is, byte for byte, the split of the staged copy: here the same PCM as a
// WAV, split from libsndfile.
TEST_F(StagedSplitTest, SplitWhileStagingIsTheSplitOfTheStagedCopy)
{
    const struct {
        const char* name;
        const char* extension;
        EncodedKind kind;
    } cases[] = {
        {"alac", "m4a", {.muxer = "ipod", .codec = "alac", .channels = 1, .rate = Rate,
                         .sampleFormat = "s16p"}},
        {"adts", "aac", {.muxer = "adts", .codec = "aac", .channels = 1, .rate = Rate}},
        {"mp3", "mp3", {.muxer = "mp3", .codec = "libmp3lame", .channels = 1, .rate = Rate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path(std::string(c.name) + "." + c.extension);
        const EncodeOutcome made = WriteEncodedAudio(source, c.kind, 90.0, 440);
        ASSERT_TRUE(made.ok) << made.error;
        const std::string copy = Path(std::string(c.name) + "-copy.wav");
        ASSERT_TRUE(DecodeToWave(source, copy).ok);
        for (const int vbr : {0, 1}) {
            SCOPED_TRACE(vbr);
            EncodeJob staged = Job(source, Path("staged.mp3"), 2);
            staged.minPieceSeconds = 10;
            staged.config.bEnableVBR = vbr;
            staged.replayGain = true;
            EncodeJob fromCopy = staged;
            fromCopy.source = copy;
            fromCopy.output = Path("copy.mp3");
            const EncodeVerdict a = EncodeFile(staged, {}, {});
            ASSERT_EQ(a.result, EncodeResult::Complete) << a.reason;
            const EncodeVerdict b = EncodeFile(fromCopy, {}, {});
            ASSERT_EQ(b.result, EncodeResult::Complete) << b.reason;
            EXPECT_TRUE(FileContents(Path("staged.mp3")) == FileContents(Path("copy.mp3")));
            const Mp3Scan scan = ScanMp3(Path("staged.mp3"));
            ASSERT_TRUE(scan.ok && scan.hasTag);
            EXPECT_EQ(scan.tagFrames, uint32_t(scan.frames - 1));
            EXPECT_EQ(a.pcmTotal, b.pcmTotal);
            EXPECT_EQ(FilesIn(Path("tmp")), 0);
        }
    }
}

// Damage in the middle of a source split while it is staged fails the file
// with the staging's words, as when the staging came first: no MP3, the
// source kept, nothing left in the temporary folder.
TEST_F(StagedSplitTest, DamageFoundWhileThePiecesRunFailsTheFileAsTheStagingTellsIt)
{
    const std::string source = Path("damaged.wv");
    const EncodedKind kind{.muxer = "wv", .codec = "wavpack", .channels = 1, .rate = Rate,
                           .sampleFormat = "s16p"};
    ASSERT_TRUE(WriteEncodedAudio(source, kind, 90.0, 440).ok);
    {
        std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(double(fs::file_size(source)) * 0.7));
        const std::string noise(600, '\x5A');
        file.write(noise.data(), std::streamsize(noise.size()));
    }
    const std::string before = FileContents(source);
    const Decoded expected = DecodeToWave(source, Path("partial.wav"));
    ASSERT_FALSE(expected.failure.empty());
    EncodeJob job = Job(source, Path("damaged.mp3"), 2);
    job.minPieceSeconds = 10;
    job.deleteSource = true;
    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_EQ(verdict.reason, expected.failure);
    EXPECT_TRUE(FileContents(source) == before);
    EXPECT_FALSE(fs::exists(Path("damaged.mp3")));
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
    EXPECT_EQ(FilesIn(Path("tmp")), 0);
}

} // namespace
