// The binding and the staging against a scripted stand-in library.
#include "FakeAsfread.h"
#include "WmaTestSupport.h"

#include "encoder/EncoderConfig.h"
#include "encoder/run/EncodeFile.h"
#include "Exception.h"
#include "TestAudio.h"
#include "encoder/source/WaveFormat.h"
#include "encoder/wma/asfread.h"
#include "encoder/wma/wmaexmain.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <filesystem>
#include <thread>
#include <vector>

using namespace wmatest;

namespace {

// The literal does not fit in a signed 32-bit integer, so the cast yields the negative value that
// marks a failed result; the tests see it again as the text "OLE error 80004005".
constexpr int32_t E_FAIL_ = static_cast<int32_t>(0x80004005);

// One progress report as the staging made it. The two phases differ in their last two fields: a
// decode report carries -1 in both, while an encoding report carries the descriptor of the MP3 in
// output.
struct ProgressCall {
    uint32_t position;
    uint32_t total;
    int input;
    int output;
};

bool DuringDecode(const ProgressCall& c)
{
    return c.input == -1 && c.output == -1;
}

// Control of the stand-in library that the binding loaded.
class FakeLibrary {
public:
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so the script
    // and log reached here are the ones the binding's own calls use. It also takes a reference of
    // its own, which the destructor gives back. Without a prior LoadAsfreadFrom the handle is null
    // and Ready() is false.
    explicit FakeLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_NOLOAD))
    {
        if (!handle_)
            return;
        script_ = reinterpret_cast<FakeAsfreadScriptFn>(dlsym(handle_, "fake_asfread_Script"));
        log_ = reinterpret_cast<FakeAsfreadLogFn>(dlsym(handle_, "fake_asfread_Log"));
        reset_ = reinterpret_cast<FakeAsfreadResetFn>(dlsym(handle_, "fake_asfread_Reset"));
        // Script and counters live in the library and would outlast a test if it stayed loaded, so
        // each new FakeLibrary starts them afresh.
        if (reset_)
            reset_();
    }
    ~FakeLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    // A copy would close the same handle twice.
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    // The accessors below call through these pointers unchecked, so Ready() has to hold before
    // Script() or Log() is used.
    bool Ready() const { return script_ && log_ && reset_; }
    FakeAsfreadScript& Script() const { return *script_(); }
    FakeAsfreadLog& Log() const { return *log_(); }

private:
    void* handle_;
    FakeAsfreadScriptFn script_ = nullptr;
    FakeAsfreadLogFn log_ = nullptr;
    FakeAsfreadResetFn reset_ = nullptr;
};

// Binds the fake library for each test and unbinds it afterwards. A test first sets up Script(),
// then runs the code under test, then reads the counters in Calls(). The checks in TearDown apply
// to every test of this fixture and of those derived from it, including the ones that end in an
// error.
class WmaStaging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before the FakeLibrary, which only finds a library that is already
        // loaded.
        ASSERT_TRUE(LoadAsfreadFrom(FAKE_ASFREAD_PATH));
        ASSERT_TRUE(AsfreadAvailable());
        fake_ = std::make_unique<FakeLibrary>(FAKE_ASFREAD_PATH);
        ASSERT_TRUE(fake_->Ready());
    }
    void TearDown() override
    {
        // Whatever happened, no temporary file is left behind.
        EXPECT_EQ(sandbox_.ZotaFiles(), 0);
        // A temporary file that was unlinked but not closed has no name to count, so it is looked
        // for among the open descriptors instead.
        EXPECT_EQ(DeletedFilesOpenIn(sandbox_.TempFolder()), 0);
        // The fixture's own reference goes first, so that ending the binding is not left with a
        // handle still held here.
        fake_.reset();
        EndAsfreadBinding();
    }

    FakeAsfreadScript& Script() { return fake_->Script(); }
    FakeAsfreadLog& Calls() { return fake_->Log(); }
    std::string OutputPath() const { return sandbox_.Root() + "/out.mp3"; }

    // Runs the staging with a progress method that records every call and
    // may ask for a stop.
    bool Stage(const std::string& source, int output, std::vector<ProgressCall>& calls,
               std::function<bool(const ProgressCall&)> stopWhen = {})
    {
        // The call is recorded before stopWhen sees it, so the report that asked for the stop is
        // the last one in calls if the stop is obeyed at once. stop is only ever set, not cleared,
        // and without a stopWhen it is left untouched.
        const TEncodeProgressEvent progress = [&](uint32_t position, uint32_t total, int in,
                                                  int out, bool& stop) {
            calls.push_back({position, total, in, out});
            if (stopWhen && stopWhen(calls.back()))
                stop = true;
        };
        return EncodeWmaFile(source, output, progress, DefaultEncoderConfig());
    }

    Sandbox sandbox_;
    std::unique_ptr<FakeLibrary> fake_;
};

// PCM size of that many buffers under the current script. With buffers of 4608 bytes, 16 of them
// make 73,728 bytes. It reads bufferBytes at the time of the call, so a test must set the script
// before it works out what to expect.
uint32_t BytesOf(const FakeAsfreadScript& s, uint32_t buffers)
{
    return buffers * s.bufferBytes;
}

// ---------------------------------------------------------------- queries

TEST_F(WmaStaging, FormatComesFromOneOutputFormatCycle)
{
    Script().channels = 1;
    Script().sampleRate = 22050;
    WAVEFORMATEX format{};
    GetWmaFormat("song.wma", format);
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Derived values: one channel of 16 bits gives a block of 2 bytes, and 22050 blocks a second
    // give 44100 bytes a second.
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // Init, Open, GetOutputParams, Close, DeInit; no SetParams.
    EXPECT_EQ(Calls().init, 1);
    EXPECT_EQ(Calls().open, 1);
    EXPECT_EQ(Calls().outputParams, 1);
    EXPECT_EQ(Calls().close, 1);
    EXPECT_EQ(Calls().deinit, 1);
    EXPECT_EQ(Calls().setParams, 0);

    TSourceInfo info{};
    GetWmaSourceInfo("song.wma", info);
    EXPECT_EQ(info.wFormatTag, 1);
    EXPECT_EQ(info.nChannels, 1);
    EXPECT_EQ(info.nSamplesPerSec, 22050u);
    EXPECT_EQ(info.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(info.nBlockAlign, 2);
    EXPECT_EQ(info.wBitsPerSample, 16);
    EXPECT_EQ(GetWmaSampleRate("song.wma"), 22050u);
}

TEST_F(WmaStaging, DurationCycleReadsWholeFileAudioOnlyAndSkipsClose)
{
    Script().duration = 2'055'000'000;
    // The script counts in units of 100 ns and the query answers in milliseconds, a division by
    // 10,000: 2,055,000,000 becomes 205,500.
    EXPECT_EQ(GetWmaDuration("song.wma"), 205'500u);
    const uint32_t expected[6] = {0, 0, 0, 1, 0, 0};
    // All six words are compared in one go, so a change to any of them fails the test, not only
    // one to the fourth.
    EXPECT_EQ(std::memcmp(Calls().params, expected, sizeof expected), 0);
    EXPECT_EQ(Calls().headerAttr, 1);
    // Unlike the format query, this cycle goes from the attribute straight to DeInit, which alone
    // has to release the reader.
    EXPECT_EQ(Calls().close, 0);
    EXPECT_EQ(Calls().deinit, 1);
}

// A duration with the results expected of it. The estimate cuts the milliseconds to whole seconds
// before it multiplies by the bytes per second: 205,500 ms counts as 205 s, and 205 x 176,400 is
// 36,162,000. Anything under a second therefore gives 0, as 999 ms does.
struct EstimateCase {
    const char* name;
    uint64_t duration; // 100 ns
    uint16_t channels;
    uint32_t rate;
    uint32_t ms;
    uint64_t estimate;
};

class WmaEstimate : public WmaStaging, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(WmaEstimate, WholeSecondsTimesFrameBytes)
{
    const EstimateCase& c = GetParam();
    Script().duration = c.duration;
    Script().channels = c.channels;
    Script().sampleRate = c.rate;
    EXPECT_EQ(GetWmaDuration("song.wma"), c.ms);
    EXPECT_EQ(EstimateWmaPcmSize("song.wma"), c.estimate);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, WmaEstimate,
    ::testing::Values(
        EstimateCase{"ThreeMinutes25_5", 2'055'000'000, 2, 44100, 205'500, 36'162'000},
        // More than 32 bits of 100 ns units.
        EstimateCase{"TenMinutes", 6'000'000'000, 2, 44100, 600'000, 105'840'000},
        EstimateCase{"OneHour", 36'000'000'000, 2, 44100, 3'600'000, 635'040'000},
        EstimateCase{"UnderOneSecond", 9'990'000, 2, 44100, 999, 0},
        EstimateCase{"MonoShort", 25'000'000, 1, 22050, 2'500, 88'200},
        // Eight hours of 48 kHz stereo is past 4 GiB: counted whole.
        EstimateCase{"PastFourGiB", 288'000'000'000, 2, 48000, 28'800'000, 5'529'600'000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures

TEST(WmaOleError, MessageIsSystemTextOrOleErrorCode)
{
    // The first three codes have no system text and fall back to the code in lower-case hex; the
    // last three give the text of an errno value. The prefix 0x8007 alone does not decide it:
    // 0x80070020 has it and still falls back.
    const struct {
        uint32_t result;
        std::string text;
    } cases[] = {
        {0x80004005u, "OLE error 80004005"},
        {0xC00D0BCFu, "OLE error c00d0bcf"},
        {0x80070020u, "OLE error 80070020"},
        {0x80070057u, std::strerror(EINVAL)},
        {0x80070002u, std::strerror(ENOENT)},
        {0x8007000Eu, std::strerror(ENOMEM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OleErrorMessage(static_cast<int32_t>(c.result)), c.text);
        try {
            OleCheck(static_cast<int32_t>(c.result));
            ADD_FAILURE() << "no error raised";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.what(), c.text);
            // The code is kept as a signed number, so it is cast back before it is compared with
            // the unsigned one of the table.
            EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), c.result);
            EXPECT_STREQ(e.ClassName(), "EOleSysError");
        }
    }
    EXPECT_NO_THROW(OleCheck(0));
    EXPECT_NO_THROW(OleCheck(1)); // S_FALSE is not a failure
}

// Names one step of the library cycle to fail. The pointer to member picks the result field in the
// script, so one test body serves all four steps.
struct FailingCall {
    const char* name;
    int32_t FakeAsfreadScript::*result;
    bool deinitExpected;
};

class WmaFailingCall : public WmaStaging, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(WmaFailingCall, RaisesWithCodeAndReleasesTheReader)
{
    const FailingCall& c = GetParam();
    Script().*c.result = static_cast<int32_t>(0xC00D001Au);
    const std::function<void()> operations[] = {
        [] { GetWmaDuration("song.wma"); },
        [] { GetWmaSampleRate("song.wma"); },
        [] { EstimateWmaPcmSize("song.wma"); },
    };
    for (const auto& operation : operations) {
        // The counters are cleared for each operation, so that the comparison after it speaks of
        // that operation alone.
        Calls().init = Calls().deinit = 0;
        try {
            operation();
            // Init and Open are part of every cycle, so their failure has to raise in all three
            // operations. The output format and the header attribute are not asked for by each of
            // them, so an operation that does not need the failing call may succeed.
            if (c.result != &FakeAsfreadScript::outputParamsResult &&
                c.result != &FakeAsfreadScript::headerAttrResult)
                ADD_FAILURE() << "no error raised";
        } catch (const EOleSysError& e) {
            EXPECT_STREQ(e.what(), "OLE error c00d001a");
            EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), 0xC00D001Au);
        }
        // A failed cycle still lets the library release its reader and file,
        // except after a failed Init.
        EXPECT_EQ(Calls().deinit, c.deinitExpected ? Calls().init.load() : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WmaFailingCall,
    ::testing::Values(FailingCall{"Init", &FakeAsfreadScript::initResult, false},
                      FailingCall{"Open", &FakeAsfreadScript::openResult, true},
                      FailingCall{"OutputParams", &FakeAsfreadScript::outputParamsResult, true},
                      FailingCall{"HeaderAttr", &FakeAsfreadScript::headerAttrResult, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- decode

TEST_F(WmaStaging, DecodeWritesEveryBufferAndReportsEvery16th)
{
    const Fd file(OpenOutput(sandbox_.Root() + "/pcm"));
    // Being static, the list is reachable from the lambda without a capture, but it also outlives
    // the test, hence the clear() before use.
    static std::vector<std::pair<uint32_t, uint32_t>> reports;
    reports.clear();
    DecodeWmaToFile("song.wma", file.get(), [](uint64_t total, uint64_t estimate, bool&) {
        reports.emplace_back(total, estimate);
    });
    EXPECT_EQ(FileSize(file.get()), BytesOf(Script(), 40));
    // 41 calls: 40 buffers, then (null, 0), which is not a report.
    EXPECT_EQ(Calls().callbacks, 41);
    EXPECT_EQ(Calls().finalCalls, 1);
    const uint32_t estimate = 1 * 2 * 44100 * 2; // 40 x 1152 frames: 1.04 s
    // Reports fall on buffers 16 and 32. The last 8 of the 40 buffers bring no report, so the
    // final position reported is short of the file's size.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::make_pair(BytesOf(Script(), 16), estimate));
    EXPECT_EQ(reports[1], std::make_pair(BytesOf(Script(), 32), estimate));
    EXPECT_EQ(sandbox_.Questions(), 0);
    EXPECT_EQ(Calls().init, Calls().deinit);
}

TEST_F(WmaStaging, DecodeStopsWhenTheProgressAsks)
{
    const Fd file(OpenOutput(sandbox_.Root() + "/pcm"));
    DecodeWmaToFile("song.wma", file.get(), [](uint64_t, uint64_t, bool& stop) { stop = true; });
    // The 16th buffer is already written when its report asks for the stop, so it counts in the
    // file. No further callback comes, not even the closing one with a null buffer, and a stop is
    // not reported as an error.
    EXPECT_EQ(FileSize(file.get()), BytesOf(Script(), 16));
    EXPECT_EQ(Calls().callbacks, 16);
    EXPECT_EQ(sandbox_.Questions(), 0);
}

// A way for the decode to break off. An empty path means the test's own file; buffersKept is what
// that file must hold afterwards, so bytes written before the failure are not rolled back.
struct DecodeFailure {
    const char* name;
    std::function<void(FakeAsfreadScript&)> arrange;
    const char* path;
    const char* logged;
    uint32_t buffersKept;
};

class WmaDecodeFailure : public WmaStaging, public ::testing::WithParamInterface<DecodeFailure> {
};

TEST_P(WmaDecodeFailure, ReportedOnceWhatWasWrittenStays)
{
    const DecodeFailure& c = GetParam();
    c.arrange(Script());
    const Fd file(OpenOutput(sandbox_.Root() + "/pcm"));
    // On Linux every write to /dev/full fails with ENOSPC, a full disk without filling one. The
    // ordinary file stays open beside it and must remain empty in that case.
    const int target = std::string(c.path) == "/dev/full" ? ::open(c.path, O_WRONLY) : file.get();
    // Called directly, the decode raises nothing: it reports the error itself, once, and logs it
    // with the class name in front. The staging tests below expect the opposite, an exception and
    // no report.
    EXPECT_NO_THROW(DecodeWmaToFile("song.wma", target, nullptr));
    if (target != file.get())
        ::close(target);
    EXPECT_EQ(sandbox_.Questions(), 1);
    EXPECT_NE(sandbox_.Log().find(std::string(c.logged) + "\r\n"), std::string::npos)
        << sandbox_.Log();
    EXPECT_EQ(FileSize(file.get()), BytesOf(Script(), c.buffersKept));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WmaDecodeFailure,
    ::testing::Values(
        DecodeFailure{"HalfWay", [](FakeAsfreadScript& s) { s.failAfter = 20; }, "", "EOleSysError: OLE error 80004005", 20},
        DecodeFailure{"AtOpen", [](FakeAsfreadScript& s) { s.openResult = E_FAIL_; }, "", "EOleSysError: OLE error 80004005", 0},
        // The written bytes not reaching the file stops the decode and is reported.
        DecodeFailure{"DiskFull", [](FakeAsfreadScript&) {}, "/dev/full", "EInOutError: No space left on device", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- staging

class WmaStagingEncode : public WmaStaging {
protected:
    void SetUp() override
    {
        // The base has to run first: Script() goes through fake_, which is null until then, and
        // the reset it does would undo the buffer size.
        WmaStaging::SetUp();
        // 40 buffers of 8 encoder chunks: 8.4 s, so the encoder reports twice.
        Script().bufferBytes = 8 * 4608;
    }
};

TEST_F(WmaStagingEncode, ProgressRunsToHalfWhileDecodingThenToTheEnd)
{
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    ASSERT_TRUE(Stage("tone-440.wma", out.get(), calls));

    const uint32_t decoded = BytesOf(Script(), 40);
    // The total differs by phase. While decoding it is the estimate from whole seconds, 8 x
    // 176,400 = 1,411,200; while encoding it is the size really decoded, 40 x 36,864 = 1,474,560.
    const uint32_t estimate = 8 * 2 * 44100 * 2;
    std::vector<ProgressCall> decoding, encoding;
    for (const auto& c : calls)
        (DuringDecode(c) ? decoding : encoding).push_back(c);
    ASSERT_EQ(decoding.size(), 2u);
    // Decoding fills the first half of the scale, so its byte count is halved: 16 buffers are
    // 589,824 bytes and are reported as 294,912.
    EXPECT_EQ(decoding[0].position, BytesOf(Script(), 16) / 2);
    EXPECT_EQ(decoding[1].position, BytesOf(Script(), 32) / 2);
    EXPECT_EQ(decoding[0].total, estimate);
    ASSERT_GE(encoding.size(), 2u);
    EXPECT_TRUE(DuringDecode(calls[0]) && DuringDecode(calls[1])) << "decode reports come first";
    // Encoding starts from the middle, 737,280, and each report must lie strictly above the one
    // before, so the position does not fall back where the phases meet.
    uint32_t last = decoded / 2;
    for (const auto& c : encoding) {
        EXPECT_EQ(c.total, decoded);
        EXPECT_GT(c.position, last);
        EXPECT_LE(c.position, decoded);
        EXPECT_EQ(c.output, out.get());
        last = c.position;
    }

    const auto audio = zota::test::DecodeAudio(OutputPath());
    ASSERT_TRUE(audio.ok) << audio.error;
    EXPECT_EQ(audio.sampleRate, 44100);
    // Stereo at 44100 Hz and 16 bits is 176,400 bytes a second, here about 8.36 s. The tolerance
    // is a little over two MP3 frames of 1152 samples, 26 ms each.
    EXPECT_NEAR(audio.Seconds(), decoded / 176400.0, 0.06);
    EXPECT_NEAR(zota::test::DominantFrequency(audio.Channel(0), audio.sampleRate), 440.0, 5.0);
    EXPECT_EQ(sandbox_.Questions(), 0);
}

TEST_F(WmaStagingEncode, TemporaryFileHasNoNameWhileInUse)
{
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    // Starting at -1 shows that the callback ran at all: the values below can only come from a
    // report made while the staging was at work. Each report overwrites them, so the last one
    // counts.
    int visible = -1, open = -1;
    ASSERT_TRUE(Stage("song.wma", out.get(), calls, [&](const ProgressCall&) {
        visible = sandbox_.ZotaFiles();
        open = DeletedFilesOpenIn(sandbox_.TempFolder());
        return false;
    }));
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(open, 1) << "the staging works in the folder that TMPDIR names";
}

// Names are never predicted, so a file left by an earlier run neither gets in
// the way nor is touched; it belongs to whoever made it.
TEST_F(WmaStagingEncode, LeftoverTemporaryFileIsLeftAlone)
{
    const std::string leftover = sandbox_.TempFolder() + "/zota1A2B.tmp";
    {
        const Fd file(OpenOutput(leftover));
        // The content is checked as well as the name, so reusing or truncating the file would
        // show. The test removes the file itself at the end, since TearDown accepts no such file
        // in the sandbox.
        ASSERT_EQ(::write(file.get(), "earlier", 7), 7);
    }
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    EXPECT_TRUE(Stage("song.wma", out.get(), calls));
    const Fd file(::open(leftover.c_str(), O_RDONLY));
    // Zeroed and larger than the seven bytes read, so the text is terminated for the string
    // comparison.
    char text[16] = {};
    EXPECT_EQ(::read(file.get(), text, sizeof text), 7);
    EXPECT_STREQ(text, "earlier");
    ::unlink(leftover.c_str());
}

TEST_F(WmaStagingEncode, StopDuringDecodingEncodesNothing)
{
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    EXPECT_FALSE(Stage("song.wma", out.get(), calls, DuringDecode));
    // The first report, at buffer 16, asks for the stop, and no second one follows. The false
    // result tells the caller of a stop; an error would have been thrown.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Calls().callbacks, 16);
    EXPECT_EQ(FileSize(out.get()), 0);
}

// A stop while the WMA is still being decoded used to commit an MP3 of no
// frames under the final name, as if it were a shorter encode.
TEST_F(WmaStagingEncode, StopDuringDecodingLeavesNoMp3BehindAWholeEncode)
{
    const std::string source = sandbox_.Root() + "/song.wma";
    { std::ofstream(source) << "WMA"; } // the fake library reads no file
    EncodeJob job;
    job.source = source;
    job.output = OutputPath();
    job.config = DefaultEncoderConfig();
    // Even with keepStopped set, a stop at this stage must leave no output file, because no audio
    // has been encoded yet.
    job.keepStopped = true;
    const TEncodeProgressEvent progress = [](uint64_t, uint64_t, int, int, bool& stop) { stop = true; };
    const EncodeVerdict verdict = EncodeFile(job, progress, [] { return true; });
    EXPECT_EQ(verdict.result, EncodeResult::Stopped) << verdict.reason;
    EXPECT_FALSE(std::filesystem::exists(job.output)) << verdict.reason;
    EXPECT_TRUE(std::filesystem::exists(source));
}

TEST_F(WmaStagingEncode, StopDuringEncodingGivesAShorterMp3)
{
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    EXPECT_FALSE(Stage("tone-440.wma", out.get(), calls,
                       [](const ProgressCall& c) { return !DuringDecode(c); }));
    EXPECT_FALSE(DuringDecode(calls.back()));
    const auto audio = zota::test::DecodeAudio(OutputPath());
    ASSERT_TRUE(audio.ok) << audio.error;
    // The encoder reports after every 128 chunks of 4608 bytes, so the stop comes at about 3.3 s
    // of the 8.4 s. The bounds only require a real piece of audio that is clearly shorter than the
    // whole.
    EXPECT_LT(audio.Seconds(), BytesOf(Script(), 40) / 176400.0 - 1.0);
    EXPECT_GT(audio.Seconds(), 1.0);
}

// The part decoded before a failure used to be encoded and pass for the file.
TEST_F(WmaStagingEncode, DecodeFailingHalfWayFailsTheFileWithItsCause)
{
    // Buffer 16 is reported before the failure after buffer 20, so the error strikes with some PCM
    // already in the temporary file. None of it may reach the MP3.
    Script().failAfter = 20;
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    try {
        Stage("tone-440.wma", out.get(), calls);
        ADD_FAILURE() << "no error raised";
    } catch (const EEncodeFailed& e) {
        EXPECT_NE(std::string(e.what()).find("EOleSysError: OLE error 80004005"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(sandbox_.Questions(), 0); // the caller reports
    EXPECT_EQ(FileSize(out.get()), 0);
}

// Nothing decoded (a file without data packets) is no encode of the file.
TEST_F(WmaStagingEncode, DecodeDeliveringNothingFailsTheFile)
{
    // The library reports no error here, so the staging has to notice by itself that the decode
    // brought no data.
    Script().buffers = 0;
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    EXPECT_THROW(Stage("song.wma", out.get(), calls), EEncodeFailed);
    EXPECT_EQ(FileSize(out.get()), 0);
}

TEST_F(WmaStagingEncode, MonoSourceKeepsItsToneAndLength)
{
    Script().channels = 1;
    Script().sampleRate = 22050;
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    TEncoderConfig config = DefaultEncoderConfig();
    config.dwSampleRate = 22050;
    // An empty progress event is allowed: the staging has to run to its end with nobody to report
    // to.
    const TEncodeProgressEvent none;
    ASSERT_TRUE(EncodeWmaFile("tone-1000.wma", out.get(), none, config));
    const auto audio = zota::test::DecodeAudio(OutputPath());
    ASSERT_TRUE(audio.ok) << audio.error;
    // One channel at 22050 Hz is 44,100 bytes a second, so the same 1,474,560 bytes now last about
    // 33.4 s.
    EXPECT_NEAR(audio.Seconds(), BytesOf(Script(), 40) / 44100.0, 0.08);
    EXPECT_NEAR(zota::test::DominantFrequency(audio.Channel(0), audio.sampleRate), 1000.0, 10.0);
}

TEST_F(WmaStagingEncode, UnusableTemporaryFolderFailsTheFileNamingTheFolder)
{
    ::setenv("TMPDIR", (sandbox_.Root() + "/missing").c_str(), 1);
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    try {
        Stage("song.wma", out.get(), calls);
        ADD_FAILURE() << "no error raised";
    } catch (const EEncodeFailed& e) {
        EXPECT_NE(std::string(e.what()).find("/missing"), std::string::npos) << e.what();
    }
    // The temporary file is made before the library is touched: no Init, no report, and nothing
    // written to the output.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Calls().init, 0);
    EXPECT_EQ(FileSize(out.get()), 0);
}

TEST_F(WmaStagingEncode, EncoderErrorReachesTheCaller)
{
    // A read-only output: the encoder's first write fails.
    const Fd out(::open(OutputPath().c_str(), O_RDONLY | O_CREAT, 0600));
    std::vector<ProgressCall> calls;
    try {
        Stage("song.wma", out.get(), calls);
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        // The decode goes to its own temporary file and succeeds, so the error arises in the
        // encoder. Its message must arrive word for word, without a text from the staging around
        // it.
        EXPECT_STREQ(e.what(), "Erreur d'écriture");
    }
}

// Two stagings on two threads keep their own state; their library cycles never
// overlap.
TEST_F(WmaStagingEncode, TwoThreadsStageSideBySide)
{
    // This undoes the larger buffers of SetUp: 40 buffers are now 40 encoder chunks, about 1.04 s
    // of audio.
    Script().bufferBytes = 4608;
    Script().delayMicroseconds = 300;
    struct Job {
        const char* source;
        double hz;
        std::string output;
        bool result = false;
        std::vector<ProgressCall> calls;
    } jobs[] = {{"a-tone-440.wma", 440.0, sandbox_.Root() + "/a.mp3", false, {}},
                {"b-tone-1000.wma", 1000.0, sandbox_.Root() + "/b.mp3", false, {}}};
    std::vector<std::thread> threads;
    // Each thread gets its own output, result and list of calls, and the array does not move, so
    // the captured reference stays valid. The results are read only after both joins.
    for (Job& job : jobs)
        threads.emplace_back([&job, this] {
            const Fd out(OpenOutput(job.output));
            job.result = Stage(job.source, out.get(), job.calls);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Calls().maxActiveCycles, 1);
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.source);
        EXPECT_TRUE(job.result);
        // 40 buffers are fewer than 128 encoder chunks: only the decode reports.
        ASSERT_EQ(job.calls.size(), 2u);
        EXPECT_EQ(job.calls[0].position, BytesOf(Script(), 16) / 2);
        EXPECT_EQ(job.calls[1].position, BytesOf(Script(), 32) / 2);
        const auto audio = zota::test::DecodeAudio(job.output);
        ASSERT_TRUE(audio.ok) << audio.error;
        EXPECT_NEAR(audio.Seconds(), BytesOf(Script(), 40) / 176400.0, 0.06);
        EXPECT_NEAR(zota::test::DominantFrequency(audio.Channel(0), audio.sampleRate), job.hz,
                    10.0);
    }
}

// A decode report is handed to the main thread, which is waited for; when the
// main thread itself waits for the library, the decode must not report, or
// both wait forever.
TEST_F(WmaStagingEncode, DecodeHoldsReportsBackWhileTheMainThreadWaitsForTheLibrary)
{
    const Fd out(OpenOutput(OutputPath()));
    std::vector<ProgressCall> calls;
    std::atomic<bool> reported{false};
    bool result = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::thread worker([&] {
        // The first report sets the flag and then holds the decode until the main thread is
        // waiting for the library. The main thread makes its query only after seeing the flag, so
        // the two meet in the middle of a cycle. The deadline ends either loop after ten seconds
        // if they do not.
        result = Stage("song.wma", out.get(), calls, [&](const ProgressCall&) {
            if (!reported.exchange(true))
                while (!AsfreadMainThreadWaiting() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            return false;
        });
    });
    while (!reported && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const uint32_t rate = GetWmaSampleRate("other.wma");
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(rate, 44100u);
    // With 40 buffers there would normally be two decode reports. The one at buffer 32 falls while
    // the main thread waits and must be held back, which leaves the first. Encoding reports are
    // not counted, as they come after the library has been released.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), DuringDecode), 1);
}

// ---------------------------------------------------------------- binding

struct MissingLibrary {
    const char* name;
    const char* path;
};

class WmaWithoutLibrary : public ::testing::TestWithParam<MissingLibrary> {
protected:
    void SetUp() override
    {
        // The result of the load is ignored, since failure is the point here; the test itself
        // checks AsfreadAvailable().
        if (GetParam().path)
            LoadAsfreadFrom(GetParam().path);
        else
            EndAsfreadBinding();
    }
    void TearDown() override
    {
        EXPECT_EQ(sandbox_.ZotaFiles(), 0);
        EndAsfreadBinding();
    }
    Sandbox sandbox_;
};

TEST_P(WmaWithoutLibrary, EveryOperationRaisesAClearError)
{
    EXPECT_FALSE(AsfreadAvailable());
    const Fd out(OpenOutput(sandbox_.Root() + "/out.mp3"));
    const std::function<void()> operations[] = {
        [] { WAVEFORMATEX f{}; GetWmaFormat("song.wma", f); },
        [] { TSourceInfo i{}; GetWmaSourceInfo("song.wma", i); },
        [] { GetWmaSampleRate("song.wma"); },
        [] { GetWmaDuration("song.wma"); },
        [] { EstimateWmaPcmSize("song.wma"); },
        [&] { EncodeWmaFile("song.wma", out.get(), {}, DefaultEncoderConfig()); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error raised";
        } catch (const EOleSysError& e) {
            EXPECT_STREQ(e.what(), "WMA support is not available");
        }
    }
    EXPECT_EQ(FileSize(out.get()), 0);

    DecodeWmaToFile("song.wma", out.get(), nullptr);
    EXPECT_EQ(sandbox_.Questions(), 1);
    // The whole log is compared, so this also shows that the operations above raised their errors
    // without logging them.
    EXPECT_EQ(sandbox_.Log(), "EOleSysError: WMA support is not available\r\n");
}

// A library that loads but lacks an entry point has to count as unavailable as a whole, just like
// one that cannot be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, WmaWithoutLibrary,
    ::testing::Values(MissingLibrary{"NoLibrary", "/nonexistent/libasfread.so"},
                      MissingLibrary{"MissingEntryPoint", FAKE_ASFREAD_PARTIAL_PATH},
                      MissingLibrary{"NeverLoaded", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
