// Every MP3 decoded back before it takes its name: good encodes of each kind
// pass, and an MP3 damaged between its write and its commit fails its file,
// keeps its source and leaves what the output held before.
#include "encoder/run/EncodeFile.h"

#include "Debug.h"
#include "EncodedAudio.h"
#include "TestAudio.h"
#include "encoder/wma/asfread.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Google Test builds a new fixture for each test, so the two encode tests and the damage test work
// in separate temporary directories. The helpers are public because the lambdas in the case tables
// reach them through a Mp3VerifyTest reference.
class Mp3VerifyTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
    }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // A WAV tone whose INFO list holds the strings given.
    std::string Wave(const std::string& name, int rate, int channels, double seconds,
                     const std::map<int, std::string>& strings = {})
    {
        const std::string path = Path(name);
        // A function that returns a value cannot use the ASSERT macros, so a failed write is
        // recorded here and the path is returned all the same.
        EXPECT_TRUE(WriteTone(path, Wav16, rate, channels, seconds, 440));
        EXPECT_TRUE(strings.empty() || SetSndStrings(path, strings));
        return path;
    }

    // Starts from the default configuration and overrides the rate, mode and bitrate. Verification
    // is switched on here, so a test that wants it off has to clear the flag itself.
    EncodeJob Job(const std::string& source, const std::string& output, uint32_t rate, int32_t mode,
                  uint32_t kbps) const
    {
        EncodeJob job;
        job.source = source;
        job.output = output;
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = rate;
        job.config.nMode = mode;
        job.config.dwBitrate = kbps;
        job.verify = true;
        return job;
    }

    int Leftovers() const { return LeftoverTemporaries(dir_.path().toStdString()); }

    QTemporaryDir dir_;
};

// One good encode. The factory runs inside the test's loop, not when the table is built, so a
// failure while making a source is reported under its own case name.
struct GoodCase {
    const char* name;
    std::function<EncodeJob(Mp3VerifyTest&)> make;
};

// Encodes every job twice, once with the check and once without, and compares the verified flag of
// the two verdicts. Both must complete, which shows that the flag reports the check and not merely
// a successful encode.
TEST_F(Mp3VerifyTest, GoodEncodesOfEveryKindPassAndSaySo)
{
    const std::map<int, std::string> tags = {{SF_STR_TITLE, "Light"}, {SF_STR_ARTIST, "Someone"}};
    const std::map<std::string, std::string> m4aTags = {{"title", "Covered"}, {"artist", "Band"}};
    const auto encoded = [&](Mp3VerifyTest& t, const std::string& name, const EncodedKind& kind, double seconds,
                             const std::string& cover = {}) {
        const std::string path = t.Path(name);
        const auto made = WriteEncodedAudio(path, kind, seconds, 440, m4aTags, cover);
        EXPECT_TRUE(made.ok) << made.error;
        return path;
    };
    const GoodCase cases[] = {
        {"cbr stereo with tags", [&](Mp3VerifyTest& t) {
             // 2.3 seconds at 44100 Hz is about 101430 samples, while 88 MPEG-1 Layer III frames
             // of 1152 samples hold 101376. The tone therefore ends inside a frame, and the length
             // check has to cope with padding.
             return t.Job(t.Wave("cbr.wav", 44100, 2, 2.3, tags), t.Path("cbr.mp3"), 44100, BE_MP3_MODE_JSTEREO, 128);
         }},
        {"id3v2.4 and id3v1", [&](Mp3VerifyTest& t) {
             EncodeJob job = t.Job(t.Wave("v24.wav", 44100, 2, 1.1, tags), t.Path("v24.mp3"), 44100,
                                   BE_MP3_MODE_STEREO, 192);
             job.tags.id3v24 = job.tags.id3v1 = true;
             return job;
         }},
        {"vbr", [&](Mp3VerifyTest& t) {
             // The bitrate is passed as 0 because this job is steered by the VBR switch and
             // quality set below.
             EncodeJob job = t.Job(t.Wave("vbr.wav", 48000, 2, 1.7), t.Path("vbr.mp3"), 48000, BE_MP3_MODE_JSTEREO, 0);
             job.config.bEnableVBR = ConfigTrue;
             job.config.nVBRQuality = 2;
             return job;
         }},
        {"mono at 22.05 kHz", [&](Mp3VerifyTest& t) {
             return t.Job(t.Wave("mono.wav", 22050, 1, 1.3), t.Path("mono.mp3"), 22050, BE_MP3_MODE_MONO, 64);
         }},
        {"stereo source as mono", [&](Mp3VerifyTest& t) {
             return t.Job(t.Wave("down.wav", 44100, 2, 0.9), t.Path("down.mp3"), 44100, BE_MP3_MODE_MONO, 96);
         }},
        {"8 kbit/s, resampled and without a header frame", [&](Mp3VerifyTest& t) {
             // The MPEG-1 Layer III bitrate table starts at 32 kbit/s, so 8 kbit/s cannot go with
             // the 44100 Hz asked for and needs a lower output rate.
             return t.Job(t.Wave("low.wav", 44100, 2, 2.0), t.Path("low.mp3"), 44100, BE_MP3_MODE_JSTEREO, 8);
         }},
        {"replaygain in the header frame and the tag", [&](Mp3VerifyTest& t) {
             EncodeJob job = t.Job(t.Wave("gain.wav", 44100, 2, 1.5, tags), t.Path("gain.mp3"), 44100,
                                   BE_MP3_MODE_JSTEREO, 128);
             job.replayGain = true;
             return job;
         }},
        {"split on two threads", [&](Mp3VerifyTest& t) {
             EncodeJob job = t.Job(t.Wave("split.wav", 44100, 2, 12.0, tags), t.Path("split.mp3"), 44100,
                                   BE_MP3_MODE_JSTEREO, 128);
             job.threads = 2;
             // A 12 second tone has room for two pieces of at least 5 seconds, one for each
             // thread. Shortening it below 10 seconds would leave no room for the split this case
             // is about.
             job.minPieceSeconds = 5;
             return job;
         }},
        {"ffmpeg source with a cover, staged for a split", [&](Mp3VerifyTest& t) {
             EncodeJob job = t.Job(encoded(t, "alac.m4a", {.muxer = "ipod", .codec = "alac", .channels = 2,
                                                         .rate = 44100, .sampleFormat = "s16p"},
                                           11.0, TinyJpeg()),
                                   t.Path("alac.mp3"), 44100, BE_MP3_MODE_JSTEREO, 128);
             job.threads = 2;
             job.minPieceSeconds = 5;
             return job;
         }},
        {"ffmpeg source of estimated length", [&](Mp3VerifyTest& t) {
             // An ADTS stream has no header giving its total duration, so the length known before
             // decoding is only an estimate and the check must not take it as exact.
             return t.Job(encoded(t, "tone.aac", EncodedFixtureNamed("AdtsAac").kind, 1.4), t.Path("aac.mp3"), 44100,
                          BE_MP3_MODE_JSTEREO, 128);
         }},
#ifdef ASFREAD_LIBRARY_PATH
        {"staged wma", [&](Mp3VerifyTest& t) {
             // The library has to be bound before the job opens its WMA source. The binding
             // outlasts this lambda and is ended after the loop.
             EXPECT_TRUE(LoadAsfreadFrom(ASFREAD_LIBRARY_PATH));
             return t.Job(encoded(t, "song.wma", {.muxer = "asf", .codec = "wmav2", .channels = 2, .rate = 44100}, 1.6),
                          t.Path("wma.mp3"), 44100, BE_MP3_MODE_JSTEREO, 128);
         }},
#endif
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeJob job = c.make(*this);
        const EncodeVerdict verdict = EncodeFile(job, {}, {});
        ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
        EXPECT_TRUE(verdict.verified);
        EXPECT_TRUE(fs::exists(job.output));
        // The same encode without the check says it was not verified.
        job.verify = false;
        // A name of its own, such as cbr.mp3.plain.mp3, keeps the second encode from replacing the
        // verified MP3.
        job.output += ".plain.mp3";
        const EncodeVerdict plain = EncodeFile(job, {}, {});
        ASSERT_EQ(plain.result, EncodeResult::Complete) << plain.reason;
        EXPECT_FALSE(plain.verified);
    }
    EndAsfreadBinding();
    // Counted once after the loop, so it covers the verified and the plain encode of all the
    // cases.
    EXPECT_EQ(Leftovers(), 0);
}

// Bytes of a file, rewritten in place (the temporary file's name and lock stay).
void Rewrite(const std::string& path, const std::function<void(std::string&)>& change)
{
    std::string bytes = FileContents(path);
    change(bytes);
    // The stream is a temporary object, closed at the end of this statement, so the changed bytes
    // are in the file before the check that follows opens it. Truncating lets the change shorten
    // the contents as well as lengthen them.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// One kind of damage, applied to the finished temporary file through the beforeVerify hook.
// Several reasons are allowed where the same damage may be noticed by more than one check.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& temporary)> damage;
    std::vector<std::string> reasons; // the failure names one of these
};

TEST_F(Mp3VerifyTest, Mp3DamagedBeforeItsCommitFailsAndKeepsSourceAndOldMp3)
{
    // Another song's MP3, to put in the place of one being made.
    EncodeJob other = Job(Wave("other.wav", 44100, 2, 3.0), Path("other.mp3"), 44100, BE_MP3_MODE_JSTEREO, 128);
    // Without tags and 3 seconds long, this MP3 differs from the 2 second, titled song in two
    // ways, which are the two reasons its case accepts.
    other.tags.enabled = false;
    ASSERT_EQ(EncodeFile(other, {}, {}).result, EncodeResult::Complete);
    const std::string otherBytes = FileContents(Path("other.mp3"));

    const DamageCase cases[] = {
        {"bytes flipped in the audio", [](const std::string& p) {
             Rewrite(p, [](std::string& b) {
                 // Two seconds at 128 kbit/s is about 32000 bytes, so the middle lies in the
                 // audio. The six bytes are 53 apart, from offset 0 to 265. XOR with a nonzero
                 // mask changes a byte whatever it held, which writing a constant would not.
                 for (size_t i = 0; i < 6; ++i)
                     b[b.size() / 2 + i * 53] = char(b[b.size() / 2 + i * 53] ^ 0x5A);
             });
         }, {"checksum", "decode error"}},
        {"cut to 60 %", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), off_t(fs::file_size(p) * 6 / 10)), 0); },
         {"shorter than its source"}},
        {"another song's MP3", [&](const std::string& p) { Rewrite(p, [&](std::string& b) { b = otherBytes; }); },
         {"longer than its source", "tag"}},
        {"the title changed", [](const std::string& p) {
             Rewrite(p, [](std::string& b) {
                 // UTF-16, as TagLib writes ID3v2.3 text.
                 const size_t at = b.find(std::string("L\0i\0g\0h\0t", 9));
                 ASSERT_NE(at, std::string::npos);
                 // The nine bytes searched for put the low byte of "t" at offset 8, so the title
                 // becomes "Lighx". No length changes, which leaves the text as the only
                 // difference to be found.
                 b[at + 8] = 'x';
             });
         }, {"TIT2"}},
        {"garbage after the last frame", [](const std::string& p) {
             // An MPEG frame header begins with the byte 0xFF, which this filler never contains,
             // so it cannot pass for further frames.
             Rewrite(p, [](std::string& b) { b += std::string(3000, '\x55'); });
         }, {"does not end where", "decode error"}},
        {"the cover's bytes changed", [](const std::string& p) {
             Rewrite(p, [](std::string& b) {
                 const size_t at = b.find("image/jpeg");
                 ASSERT_NE(at, std::string::npos);
                 // The MIME string takes 10 bytes, so offset 40 is 30 bytes past its end, beyond
                 // the picture type and a short description. Flipping one bit keeps every size in
                 // the tag as it was.
                 b[at + 40] = char(b[at + 40] ^ 0x01);
             });
         }, {"APIC"}},
    };
    const std::string cover = TinyJpeg();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Wave("song.wav", 44100, 2, 2.0, {{SF_STR_TITLE, "Light"}});
        // A cover travels only from a container that holds one.
        const std::string m4a = Path("covered.m4a");
        // The case's name picks its source: one containing "cover" is encoded from the M4A, any
        // other from the WAV. Renaming a case can therefore change what it tests.
        const bool wantsCover = std::string(c.name).find("cover") != std::string::npos;
        if (wantsCover) {
            const auto made = WriteEncodedAudio(m4a, EncodedFixtureNamed("AacM4a").kind, 2.0, 440,
                                                {{"title", "Light"}}, cover);
            ASSERT_TRUE(made.ok) << made.error;
        }
        const std::string output = Path("song.mp3");
        { std::ofstream(output) << "the MP3 of an earlier run"; }
        EncodeJob job = Job(wantsCover ? m4a : source, output, 44100, BE_MP3_MODE_JSTEREO, 128);
        // Deleting the source checks the MP3 even unasked.
        job.verify = false;
        job.deleteSource = true;
        bool called = false;
        // Runs on the temporary MP3 before it is verified. The captures by reference hold because
        // they outlive the EncodeFile call below.
        job.beforeVerify = [&](const std::string& temporary) {
            called = true;
            c.damage(temporary);
        };
        const EncodeVerdict verdict = EncodeFile(job, {}, {});
        // Without this, a hook that was never called would leave the file undamaged and the later
        // failures hard to explain.
        EXPECT_TRUE(called);
        ASSERT_EQ(verdict.result, EncodeResult::Failed);
        // The kind sets a failed check apart from an encode that broke down earlier for some other
        // reason.
        EXPECT_EQ(verdict.failure.kind, FailureKind::Verify);
        EXPECT_FALSE(verdict.verified);
        EXPECT_NE(verdict.reason.find(": verification: "), std::string::npos) << verdict.reason;
        bool named = false;
        for (const std::string& reason : c.reasons)
            named = named || verdict.reason.find(reason) != std::string::npos;
        EXPECT_TRUE(named) << verdict.reason;
        // The job asked for its source to be deleted, so this shows that deletion depends on the
        // check passing.
        EXPECT_TRUE(fs::exists(job.source));
        EXPECT_EQ(FileContents(output), "the MP3 of an earlier run");
        // Checked within the loop, so a temporary file left behind is blamed on the case that left
        // it.
        EXPECT_EQ(Leftovers(), 0);
    }
}

// The counterpart of the damage test: the same unasked check on an intact MP3 must pass, and only
// then may the source go.
TEST_F(Mp3VerifyTest, DeletingTheSourceVerifiesFirst)
{
    EncodeJob job = Job(Wave("gone.wav", 44100, 2, 1.0), Path("gone.mp3"), 44100, BE_MP3_MODE_JSTEREO, 128);
    job.verify = false;
    job.deleteSource = true;
    bool checked = false;
    // Leaves the file alone and only notes that the verification step was reached.
    job.beforeVerify = [&](const std::string&) { checked = true; };
    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_TRUE(checked);
    EXPECT_TRUE(verdict.verified);
    EXPECT_FALSE(fs::exists(job.source));
}

} // namespace
