#include "encoder/run/EncodeFile.h"
#include "encoder/wma/WmaReader.h"

#include "Debug.h"
#include "Exception.h"
#include "FileSizeCap.h"
#include "Mp3Frames.h"
#include "TestAudio.h"
#include "lame_enc.h"
#include "platform/io/UniqueFd.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

class EncodeFileTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
        SetQuestionHandler([this](const std::string&, const std::string&, QuestionIcon) {
            ++questions_;
            return true;
        });
    }
    void TearDown() override { SetQuestionHandler({}); }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    std::string Tone(const std::string& name, double seconds = 1.0, int channels = 2)
    {
        const std::string path = Path(name);
        EXPECT_TRUE(WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, seconds, 440));
        return path;
    }

    static EncodeJob Job(const std::string& source, const std::string& output, bool deleteSource = false)
    {
        return {source, output, DefaultEncoderConfig(), deleteSource, {}, {}};
    }

    // Files that the encode's temporary names leave in the test folder.
    int LeftoverTemporaries() const
    {
        return zota::test::LeftoverTemporaries(dir_.path().toStdString());
    }

    static std::string Contents(const std::string& path) { return zota::test::FileContents(path); }

    QTemporaryDir dir_;
    int questions_ = 0;
};

TEST_F(EncodeFileTest, CompleteEncodeDeletesTheSourceOnlyWhenAsked)
{
    for (const bool deleteSource : {false, true}) {
        const std::string source = Tone("song.wav");
        const std::string output = ResultPathFor(source);
        const EncodeVerdict verdict = EncodeFile(Job(source, output, deleteSource), {}, {});
        ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
        EXPECT_EQ(verdict.pcmTotal, 44100u * 4);
        const DecodedAudio mp3 = DecodeAudio(output);
        ASSERT_TRUE(mp3.ok) << mp3.error;
        EXPECT_NEAR(mp3.Seconds(), 1.0, 0.05);
        EXPECT_NEAR(DominantFrequency(mp3.Channel(0), mp3.sampleRate), 440, 5);
        EXPECT_EQ(fs::exists(source), !deleteSource);
        EXPECT_EQ(LeftoverTemporaries(), 0);
    }
    EXPECT_EQ(questions_, 0);
}

// A folder whose entries cannot be removed, even by root: immutable where the
// file system allows it, else read-only (enough for anyone but root).
class UndeletableFolder {
public:
    explicit UndeletableFolder(std::string path) : path_(std::move(path))
    {
        if (::geteuid() != 0) {
            locked_ = ::chmod(path_.c_str(), 0555) == 0;
            return;
        }
        const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        if (fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked_ = ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~UndeletableFolder()
    {
        if (!locked_)
            return;
        if (::geteuid() != 0) {
            ::chmod(path_.c_str(), 0755);
            return;
        }
        const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        if (fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
        }
    }
    UndeletableFolder(const UndeletableFolder&) = delete;
    UndeletableFolder& operator=(const UndeletableFolder&) = delete;

    bool Locked() const { return locked_; }

private:
    std::string path_;
    bool locked_ = false;
};

// A source that could not be deleted after its complete MP3 used to pass unnoticed.
TEST_F(EncodeFileTest, SourceThatCannotBeDeletedIsReported)
{
    ASSERT_TRUE(fs::create_directory(Path("kept")));
    const std::string source = Tone("kept/song.wav");
    const std::string output = Path("song.mp3");
    const UndeletableFolder folder(Path("kept"));
    if (!folder.Locked())
        GTEST_SKIP() << "no way to make a folder's entries undeletable here";

    const EncodeVerdict verdict = EncodeFile(Job(source, output, true), {}, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_TRUE(fs::exists(source));
    EXPECT_NE(verdict.warning.find(source + ": the source could not be deleted"), std::string::npos)
        << verdict.warning;
    const DecodedAudio mp3 = DecodeAudio(output);
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(mp3.Seconds(), 1.0, 0.05);
}

// The file deleted is the file encoded: one that another program replaced,
// appended to or touched while it was being encoded was not the file read,
// and stays, with a warning naming it.
struct ChangedSourceCase {
    const char* name;
    // Done to the source at the encode's first progress report.
    std::function<void(const std::string& source, const std::string& folder)> change;
    bool deleted; // what --delete-source does to it then
};

void PrintTo(const ChangedSourceCase& c, std::ostream* os) { *os << c.name; }

class EncodeFileChangedSourceTest : public EncodeFileTest,
                                    public ::testing::WithParamInterface<ChangedSourceCase> {};

TEST_P(EncodeFileChangedSourceTest, SourceIsDeletedOnlyWhenUnchanged)
{
    const std::string source = Tone("song.wav", 5.0);
    const std::string output = Path("song.mp3");
    bool changed = false;
    const EncodeVerdict verdict = EncodeFile(
        Job(source, output, true),
        [&](uint64_t, uint64_t, int, int, bool&) {
            if (!std::exchange(changed, true))
                GetParam().change(source, dir_.path().toStdString());
        },
        {});
    ASSERT_TRUE(changed) << "no progress report came";
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_TRUE(DecodeAudio(output).ok);
    EXPECT_EQ(fs::exists(source), !GetParam().deleted);
    if (GetParam().deleted) {
        EXPECT_TRUE(verdict.warning.empty()) << verdict.warning;
        return;
    }
    EXPECT_NE(verdict.warning.find(source + ": the source changed during its encode"),
              std::string::npos)
        << verdict.warning;
    EXPECT_NE(verdict.warning.find("it is kept"), std::string::npos) << verdict.warning;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EncodeFileChangedSourceTest,
    ::testing::Values(
        ChangedSourceCase{"Unchanged", [](const std::string&, const std::string&) {}, true},
        // Written elsewhere and moved over it, as a download or a copy does.
        ChangedSourceCase{"Replaced",
                          [](const std::string& source, const std::string& folder) {
                              const std::string other = folder + "/other.wav";
                              ASSERT_TRUE(WriteTone(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                                                    2, 5.0, 880));
                              ASSERT_EQ(::rename(other.c_str(), source.c_str()), 0);
                          },
                          false},
        // Still being written while the encode read it.
        ChangedSourceCase{"Growing",
                          [](const std::string& source, const std::string&) {
                              std::ofstream(source, std::ios::app | std::ios::binary)
                                  << std::string(4096, '\x01');
                          },
                          false},
        // Rewritten in place to the same size: only its time tells.
        ChangedSourceCase{"Touched",
                          [](const std::string& source, const std::string&) {
                              const timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
                              ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
                          },
                          false}),
    [](const ::testing::TestParamInfo<ChangedSourceCase>& info) { return info.param.name; });

// A stopped encode keeps its shorter MP3 only where no file was before; an
// earlier MP3 under that name used to be replaced by the shorter one.
TEST_F(EncodeFileTest, StopKeepsTheSourceAndNeverReplacesAnExistingMp3)
{
    for (const bool existed : {false, true}) {
        const std::string source = Tone("long.wav", 30.0);
        const std::string output = Path("long.mp3");
        fs::remove(output);
        if (existed)
            std::ofstream(output) << "an earlier MP3";
        bool stopped = false;
        const EncodeVerdict verdict = EncodeFile(
            Job(source, output, true),
            [&](uint64_t, uint64_t, int, int, bool& stop) { stop = stopped = true; },
            [&] { return stopped; });
        EXPECT_EQ(verdict.result, EncodeResult::Stopped);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(LeftoverTemporaries(), 0);
        if (existed) {
            EXPECT_EQ(Contents(output), "an earlier MP3");
            continue;
        }
        const DecodedAudio mp3 = DecodeAudio(output);
        ASSERT_TRUE(mp3.ok) << mp3.error;
        EXPECT_GT(mp3.Seconds(), 0.5);
        EXPECT_LT(mp3.Seconds(), 29.0);
    }
}

// A file too short to see the stop at a report is complete, but the run was
// stopped: it counts as stopped and its source stays.
TEST_F(EncodeFileTest, StopDuringAShortFileKeepsItsCompleteMp3AndTheSource)
{
    const std::string source = Tone("short.wav", 0.5);
    const EncodeVerdict verdict =
        EncodeFile(Job(source, Path("short.mp3"), true), {}, [] { return true; });
    EXPECT_EQ(verdict.result, EncodeResult::Stopped);
    EXPECT_TRUE(fs::exists(source));
    const DecodedAudio mp3 = DecodeAudio(Path("short.mp3"));
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_NEAR(mp3.Seconds(), 0.5, 0.05);
}

// Every way a file fails leaves the source, no new file under the output's
// name, an earlier MP3 byte for byte, and no temporary file; the reason names
// the source.
struct FailureCase {
    const char* name;
    std::function<EncodeJob(EncodeFileTest&)> make;
    const char* reasonPart;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class EncodeFileFailure : public EncodeFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EncodeFileFailure, KeepsSourceAndEarlierMp3AndLeavesNothing)
{
    const FailureCase& c = GetParam();
    EncodeJob job = c.make(*this);
    job.deleteSource = true;
    const bool outputIsFile = !fs::exists(job.output) || fs::is_regular_file(job.output);
    if (outputIsFile && job.output != job.source)
        std::ofstream(job.output) << "an earlier MP3";
    const std::string before = outputIsFile ? Contents(job.output) : std::string();
    // Reading a FIFO would block the test itself.
    const bool sourceIsFile = fs::is_regular_file(job.source);
    const std::string sourceBefore = sourceIsFile ? Contents(job.source) : std::string();

    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find(job.source), std::string::npos) << verdict.reason;
    EXPECT_NE(verdict.reason.find(c.reasonPart), std::string::npos) << verdict.reason;
    EXPECT_TRUE(fs::exists(job.source));
    if (sourceIsFile) {
        EXPECT_EQ(Contents(job.source), sourceBefore);
    }
    if (outputIsFile) {
        EXPECT_EQ(Contents(job.output), before);
    }
    EXPECT_EQ(LeftoverTemporaries(), 0);
    EXPECT_EQ(questions_, 0); // the caller reports
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeFileFailure,
    ::testing::Values(
        FailureCase{"NotAudio",
                    [](EncodeFileTest& t) {
                        std::ofstream(t.Path("notes.wav")) << "not audio at all";
                        return EncodeFileTest::Job(t.Path("notes.wav"), t.Path("notes.mp3"));
                    },
                    "notes.wav"},
        FailureCase{"RefusedConfiguration",
                    [](EncodeFileTest& t) {
                        EncodeJob job = EncodeFileTest::Job(t.Tone("rate0.wav"), t.Path("rate0.mp3"));
                        job.config.dwSampleRate = 0;
                        return job;
                    },
                    "refused"},
        // An .mp3 source has its own path as output: encoding it used to truncate it.
        FailureCase{"OutputIsTheSource",
                    [](EncodeFileTest& t) {
                        const std::string wav = t.Tone("first.wav");
                        EncodeFile(EncodeFileTest::Job(wav, t.Path("first.mp3")), {}, {});
                        return EncodeFileTest::Job(t.Path("first.mp3"), t.Path("./first.mp3"));
                    },
                    "own source"},
        FailureCase{"OutputFolderIsAFile",
                    [](EncodeFileTest& t) {
                        std::ofstream(t.Path("blocker")) << "x";
                        return EncodeFileTest::Job(t.Tone("ro.wav"), t.Path("blocker/ro.mp3"));
                    },
                    "blocker"},
        FailureCase{"OutputIsAFolder",
                    [](EncodeFileTest& t) {
                        fs::create_directories(t.Path("dir.mp3"));
                        return EncodeFileTest::Job(t.Tone("dir.wav"), t.Path("dir.mp3"));
                    },
                    "is a folder"},
        // The finished file is renamed over the output: a device node must survive.
        FailureCase{"OutputIsADevice",
                    [](EncodeFileTest& t) { return EncodeFileTest::Job(t.Tone("dev.wav"), "/dev/full"); },
                    "not a regular file"},
        // Opening a FIFO for reading blocked for ever.
        FailureCase{"SourceIsAFifo",
                    [](EncodeFileTest& t) {
                        EXPECT_EQ(::mkfifo(t.Path("pipe.wav").c_str(), 0600), 0);
                        return EncodeFileTest::Job(t.Path("pipe.wav"), t.Path("pipe.mp3"));
                    },
                    "FIFO"},
        // A header and no samples: an MP3 without audio is no encode of anything.
        FailureCase{"EmptySource",
                    [](EncodeFileTest& t) {
                        const std::string wav = t.Path("empty.wav");
                        EXPECT_TRUE(WriteToneFrames(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, 440));
                        return EncodeFileTest::Job(wav, t.Path("empty.mp3"));
                    },
                    "no audio"},
        FailureCase{"Clash",
                    [](EncodeFileTest& t) {
                        EncodeJob job = EncodeFileTest::Job(t.Tone("b.wav"), t.Path("b.mp3"));
                        job.plan.clash = job.source + ": not encoded: a clash";
                        return job;
                    },
                    "clash"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write-protected MP3 used to stop the encode at its open; a rename of the
// finished file would replace it all the same.
TEST_F(EncodeFileTest, WriteProtectedOutputIsLeftAlone)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const std::string source = Tone("locked.wav");
    const std::string output = Path("locked.mp3");
    std::ofstream(output) << "an earlier MP3";
    fs::permissions(output, fs::perms::owner_read);
    const EncodeVerdict verdict = EncodeFile(Job(source, output, true), {}, {});
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find("locked.mp3"), std::string::npos) << verdict.reason;
    EXPECT_EQ(Contents(output), "an earlier MP3");
    EXPECT_TRUE(fs::exists(source));
}

// A source that ends before its header's length while it is encoded (a file
// cut by another program) used to pass for complete and be deleted.
TEST_F(EncodeFileTest, SourceCutShortDuringTheEncodeFails)
{
    const std::string source = Tone("cut.wav", 20.0);
    const std::string output = Path("cut.mp3");
    bool cut = false;
    const EncodeVerdict verdict = EncodeFile(
        Job(source, output, true),
        [&](uint64_t, uint64_t, int, int, bool&) {
            if (!std::exchange(cut, true))
                fs::resize_file(source, 44 + 44100 * 4 * 5);
        },
        {});
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find("ends after"), std::string::npos) << verdict.reason;
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// More than 2^32 bytes of PCM used to be cut at the 32-bit count and pass for
// complete: 750 s of 8 channels at 384 kHz is 4.6 GB. A sparse Sun/NeXT file
// whose header leaves the data size open holds it without using the disk.
TEST_F(EncodeFileTest, SourceOfMoreThanFourGiBOfPcmIsEncodedWhole)
{
    constexpr uint32_t Rate = 384000, Channels = 8, Seconds = 750;
    constexpr uint64_t DataBytes = uint64_t(Rate) * Channels * 2 * Seconds;
    static_assert(DataBytes > (uint64_t{1} << 32));
    const std::string source = Path("long.au");
    {
        std::ofstream au(source, std::ios::binary);
        const auto be32 = [&](uint32_t v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            au.write(bytes, 4);
        };
        au.write(".snd", 4);
        for (const uint32_t field : {24u, 0xFFFFFFFFu, 3u, Rate, Channels}) // 16-bit linear
            be32(field);
    }
    fs::resize_file(source, 24 + DataBytes);

    // The smallest MP3 that LAME makes of it keeps the test short.
    EncodeJob job = Job(source, Path("long.mp3"));
    job.config.dwSampleRate = Rate;
    job.config.nMode = BE_MP3_MODE_MONO;
    job.config.dwBitrate = 8;
    uint64_t lastTotal = 0;
    const EncodeVerdict verdict = EncodeFile(
        job, [&](uint64_t, uint64_t total, int, int, bool&) { lastTotal = total; }, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_EQ(verdict.pcmTotal, DataBytes);
    EXPECT_EQ(lastTotal, DataBytes);
    const DecodedAudio mp3 = DecodeAudio(job.output);
    ASSERT_TRUE(mp3.ok) << mp3.error;
    // Encoder delay and padding come on top: well under half a second here.
    EXPECT_GE(mp3.Seconds(), Seconds);
    EXPECT_LT(mp3.Seconds(), Seconds + 0.5);
}

// A writer to a pipe leaves a WAV's sizes open; libsndfile reads such a file
// only to the 4 GiB a 32-bit size tells, which once made 10 hours of audio
// an MP3 of the first 6:45:48.
TEST_F(EncodeFileTest, SourceOfMoreThanFourGiBInAnOpenSizeWavIsEncodedWhole)
{
    constexpr uint32_t Rate = 384000, Channels = 2, Seconds = 2900;
    constexpr uint64_t DataBytes = uint64_t(Rate) * Channels * 2 * Seconds;
    static_assert(DataBytes > (uint64_t{1} << 32));
    const std::string source = Path("piped.wav");
    {
        std::ofstream wav(source, std::ios::binary);
        const auto le = [&](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                wav.put(char(v >> (8 * i)));
        };
        wav.write("RIFF", 4);
        le(0xFFFFFFFFu, 4);
        wav.write("WAVEfmt ", 8);
        le(16, 4);
        le(1, 2); // PCM
        le(Channels, 2);
        le(Rate, 4);
        le(Rate * Channels * 2, 4);
        le(Channels * 2, 2);
        le(16, 2);
        wav.write("data", 4);
        le(0xFFFFFFFFu, 4);
    }
    fs::resize_file(source, 44 + DataBytes);

    EncodeJob job = Job(source, Path("piped.mp3"));
    job.config.dwSampleRate = Rate;
    job.config.nMode = BE_MP3_MODE_MONO;
    job.config.dwBitrate = 8;
    job.deleteSource = true;
    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_EQ(verdict.pcmTotal, DataBytes);
    const DecodedAudio mp3 = DecodeAudio(job.output);
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_GE(mp3.Seconds(), Seconds);
    EXPECT_LT(mp3.Seconds(), Seconds + 0.5);
    // Nothing tells such a file from one still being written: it stays.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_NE(verdict.warning.find("open"), std::string::npos) << verdict.warning;
}

TEST_F(EncodeFileTest, OneMissingFolderLevelIsCreatedTwoAreAnError)
{
    const std::string source = Tone("a.wav");
    EXPECT_EQ(EncodeFile(Job(source, Path("new/a.mp3")), {}, {}).result, EncodeResult::Complete);
    EXPECT_TRUE(fs::exists(Path("new/a.mp3")));
    EXPECT_THROW(EncodeFile(Job(source, Path("x/y/a.mp3"), true), {}, {}), EInOutError);
    EXPECT_TRUE(fs::exists(source));
}

// A full disk while the MP3 is written: the loop raises, and neither the
// source nor an earlier MP3 is touched.
TEST_F(EncodeFileTest, WriteFailureRaisesAndKeepsSourceAndEarlierMp3)
{
    const std::string source = Tone("full.wav", 3.0);
    const std::string output = Path("full.mp3");
    std::ofstream(output) << "an earlier MP3";
    {
        const FileSizeCap cap(4096);
        ASSERT_TRUE(cap.Active());
        EXPECT_THROW(EncodeFile(Job(source, output, true), {}, {}), Exception);
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(Contents(output), "an earlier MP3");
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// What failed travels as a kind with its cause, apart from the texts the
// window shows: a front end never reads it back out of a message.
TEST_F(EncodeFileTest, FailuresCarryTheirKindBesideTheWindowsText)
{
    const std::string source = Tone("k.wav");
    try {
        EncodeFile(Job(source, Path("x/y/k.mp3"), true), {}, {});
        ADD_FAILURE() << "a missing parent folder did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Kind(), FailureKind::Folder);
        EXPECT_EQ(e.SystemError(), ENOENT);
        EXPECT_EQ(e.Detail(), Path("x/y"));
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create folder " + Path("x/y"), 0), 0u);
    }
    {
        const std::string longer = Tone("kfull.wav", 3.0);
        const FileSizeCap cap(4096);
        ASSERT_TRUE(cap.Active());
        try {
            EncodeFile(Job(longer, Path("kfull.mp3"), true), {}, {});
            ADD_FAILURE() << "a full disk did not raise";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Kind() == FailureKind::Write || e.Kind() == FailureKind::LastWrite);
            EXPECT_EQ(e.SystemError(), EFBIG);
            EXPECT_EQ(std::string(e.what()), e.Kind() == FailureKind::Write
                                                 ? EncodeLoopText::WriteFailed
                                                 : EncodeLoopText::LastWriteFailed);
        }
    }
    EncodeJob clash = Job(source, Path("k.mp3"));
    clash.plan = PlanOutputs({source, source}, {Path("k.mp3"), Path("k.mp3")})[1];
    const EncodeVerdict clashed = EncodeFile(clash, {}, {});
    EXPECT_EQ(clashed.reason, clash.plan.clash);
    EXPECT_EQ(clashed.failure.kind, FailureKind::Clash);
    EXPECT_EQ(clashed.failure.source, source);
    EXPECT_EQ(clashed.reason, source + ": " + clashed.failure.detail);
    const std::string missing = Path("none.wav");
    const EncodeVerdict unopened = EncodeFile(Job(missing, Path("none.mp3")), {}, {});
    EXPECT_EQ(unopened.failure.kind, FailureKind::Open);
    EXPECT_EQ(unopened.reason, missing + ": " + unopened.failure.detail);
    EXPECT_TRUE(fs::exists(source));
}

// CBR files had no header frame: players estimated their length from the bit
// rate (20.036 s for a 20.000 s source) and could not trim the encoder delay.
TEST_F(EncodeFileTest, EveryOutputStartsWithAHeaderFrameGivingItsExactLength)
{
    for (const bool vbr : {false, true}) {
        SCOPED_TRACE(vbr ? "VBR" : "CBR");
        const std::string source = Tone(vbr ? "vbr.wav" : "cbr.wav", 2.0);
        EncodeJob job = Job(source, ResultPathFor(source));
        job.config.bEnableVBR = job.config.bWriteVBRHeader = vbr ? ConfigTrue : ConfigFalse;
        job.config.nVBRQuality = 4;
        ASSERT_EQ(EncodeFile(job, {}, {}).result, EncodeResult::Complete);
        const Mp3Scan scan = ScanMp3(job.output);
        ASSERT_TRUE(scan.ok);
        ASSERT_TRUE(scan.hasTag);
        EXPECT_EQ(scan.tagIsInfo, !vbr);
        ASSERT_TRUE(scan.tagFrames.has_value());
        EXPECT_EQ(static_cast<int>(*scan.tagFrames), scan.frames - 1);
        const DecodedAudio mp3 = DecodeAudio(job.output);
        ASSERT_TRUE(mp3.ok) << mp3.error;
        EXPECT_NEAR(double(mp3.frames), 2.0 * 44100, 1152);
        // The length a player shows before decoding comes from the header frame;
        // libavformat counts the end padding in, so one frame is the margin.
        EXPECT_FALSE(mp3.lengthFromBitrate);
        EXPECT_NEAR(mp3.containerSeconds - mp3.startSeconds, 2.0, 1152.0 / 44100);
    }
}

// At 8 kbit/s a frame is too small for the header: LAME writes none, and the
// file is complete all the same.
TEST_F(EncodeFileTest, FramesTooSmallForAHeaderStillMakeACompleteFile)
{
    const std::string source = Tone("small.wav", 2.0, 1);
    EncodeJob job = Job(source, Path("small.mp3"));
    job.config.dwSampleRate = 44100;
    job.config.nMode = BE_MP3_MODE_MONO;
    job.config.dwBitrate = 8;
    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    const DecodedAudio mp3 = DecodeAudio(job.output);
    ASSERT_TRUE(mp3.ok) << mp3.error;
    EXPECT_GE(mp3.Seconds(), 2.0);
}

TEST(ResultPath, ReplacesTheExtensionOfTheNameOnly)
{
    EXPECT_EQ(ResultPathFor("/music/song.WAV"), "/music/song.mp3");
    EXPECT_EQ(ResultPathFor("/a.b/noext"), "/a.b/noext.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.wav.wav"), "/x/a.wav.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.flac", "/out"), "/out/a.mp3");
    EXPECT_EQ(ResultPathFor("/x/a.flac", "/out/"), "/out/a.mp3");
    EXPECT_TRUE(IsWmaPath("/x/A.WMA"));
    EXPECT_FALSE(IsWmaPath("/x/a.wmav"));
}

// A run that must not replace existing MP3s (another run, or another machine,
// may write the same tree): a file that takes the name during the encode wins.
TEST_F(EncodeFileTest, WithoutReplaceAFileThatAppearsDuringTheEncodeIsKept)
{
    const std::string source = Tone("race.wav", 30.0); // long enough for a progress report
    const std::string output = Path("race.mp3");
    EncodeJob job = Job(source, output, true);
    job.replaceExisting = false;
    bool placed = false;
    const EncodeVerdict verdict =
        EncodeFile(job,
                   [&](uint64_t, uint64_t, int, int, bool&) {
                       if (!placed) {
                           std::ofstream(output) << "written by another run";
                           placed = true;
                       }
                   },
                   {});
    ASSERT_TRUE(placed);
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find("it is kept"), std::string::npos) << verdict.reason;
    EXPECT_EQ(Contents(output), "written by another run");
    EXPECT_TRUE(fs::exists(source)) << "a file that was not placed keeps its source";
    EXPECT_EQ(LeftoverTemporaries(), 0);

    // With the name free the MP3 is placed as usual.
    fs::remove(output);
    ASSERT_EQ(EncodeFile(job, {}, {}).result, EncodeResult::Complete);
    EXPECT_TRUE(DecodeAudio(output).ok);
}

// Files at once: each refused file keeps its own reason, not one that the
// decoder library left behind for another file refused at the same moment,
// and a refusal never touches the files of an encode running beside it
// (libsndfile closes a refused descriptor itself: closing it again could
// close whatever file another thread had just opened under that number).
TEST_F(EncodeFileTest, FilesRefusedAtOnceKeepTheirOwnReasonsAndDisturbNoOtherFile)
{
    std::ofstream(Path("notes.wav")) << "not audio at all";
    std::ofstream(Path("header.wav"), std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
    const std::string good = Tone("good.wav", 0.2);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"notes.wav", "Format not recognised"}, {"header.wav", "Malformed 'fmt ' chunk"}};
    std::vector<std::string> wrong[3];
    {
        std::vector<std::jthread> workers;
        for (size_t side = 0; side < refused.size(); ++side)
            workers.emplace_back([&, side] {
                const auto& [name, reason] = refused[side];
                for (int round = 0; round < 60; ++round) {
                    const EncodeVerdict verdict =
                        EncodeFile(Job(Path(name), Path(name + ".mp3")), {}, {});
                    if (verdict.result != EncodeResult::Failed ||
                        verdict.reason.find(reason) == std::string::npos)
                        wrong[side].push_back(verdict.reason);
                }
            });
        workers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                const EncodeVerdict verdict = EncodeFile(Job(good, Path("good.mp3")), {}, {});
                if (verdict.result != EncodeResult::Complete)
                    wrong[2].push_back(verdict.reason);
            }
        });
    }
    for (const auto& reasons : wrong)
        EXPECT_TRUE(reasons.empty()) << reasons.size() << " wrong, first: " << reasons.front();
    EXPECT_TRUE(DecodeAudio(Path("good.mp3")).ok);
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

// A stopped file that should leave nothing behind: a later run sees it as not done.
TEST_F(EncodeFileTest, StoppedFileLeavesNoMp3WhenNotKept)
{
    const std::string source = Tone("stop.wav", 30.0);
    const std::string output = Path("stop.mp3");
    EncodeJob job = Job(source, output, true);
    job.keepStopped = false;
    const EncodeVerdict verdict =
        EncodeFile(job, [](uint64_t, uint64_t, int, int, bool& stop) { stop = true; }, {});
    EXPECT_EQ(verdict.result, EncodeResult::Stopped);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(LeftoverTemporaries(), 0);
}

} // namespace
