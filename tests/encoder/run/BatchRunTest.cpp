// The run of many files without a window and without zota-cli: outcomes and
// reasons under both failure policies, the stop, and the figures on a clock
// the test moves.
#include "encoder/run/BatchRun.h"

#include "AnsweredQuestions.h"
#include "support/Debug.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t PcmPerSecond = 44100 * 2 * 2;

// A queue over a list of jobs, as a front end gives it; records what the run said.
class ListClient final : public BatchRun::Client {
public:
    explicit ListClient(std::vector<QueuedFile> files) : files_(std::move(files)) {}

    std::optional<QueuedFile> Take() override
    {
        const size_t index = next_++;
        if (index >= files_.size())
            return std::nullopt;
        ++taken;
        QueuedFile file = files_[index];
        file.waiting = files_.size() - index - 1;
        return file;
    }
    void Progress(const QueuedFile& file, int64_t, int64_t) override
    {
        if (onProgress)
            onProgress(file);
    }
    // As the window tells them: the log, and the question when asked.
    void Tell(const RunNotice& notice) override
    {
        if (notice.kind == RunNotice::Kind::Warning)
            LogWarning(notice.text);
        else if (notice.ask)
            ReportError(notice.text);
        else
            LogFailure(notice.text);
    }
    void Ended(const QueuedFile&, const FileOutcome& outcome) override
    {
        const std::lock_guard lock(mutex_);
        outcomes[outcome.itemIndex] = outcome;
    }

    std::function<void(const QueuedFile&)> onProgress;
    std::map<int, FileOutcome> outcomes;
    std::atomic<int> taken{0};

private:
    std::vector<QueuedFile> files_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
};

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    QueuedFile Tone(const std::string& name, double seconds)
    {
        EXPECT_TRUE(zota::test::WriteTone(Path(name + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                          44100, 2, seconds, 440));
        return File(name, static_cast<uint64_t>(seconds * PcmPerSecond));
    }
    QueuedFile File(const std::string& name, uint64_t expectedPcm)
    {
        QueuedFile file;
        file.itemIndex = static_cast<int>(queued_++);
        file.job.source = Path(name + ".wav");
        file.job.output = Path(name + ".mp3");
        file.job.config = DefaultEncoderConfig();
        file.job.tags.enabled = false;
        file.expectedPcm = expectedPcm;
        return file;
    }
    QueuedFile Garbage(const std::string& name)
    {
        std::ofstream(Path(name + ".wav"), std::ios::binary) << "RIFF but not really";
        return File(name, 0);
    }
    std::string LogText() const
    {
        std::ifstream in(Path("zota.log"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    QTemporaryDir dir_;
    AnsweredQuestions questions_{Path("")};
    size_t queued_ = 0;
};

struct PolicyCase {
    const char* name;
    FailurePolicy policy;
    unsigned filesAtOnce;
};

class FailurePolicyTable : public BatchRunTest, public ::testing::WithParamInterface<PolicyCase> {};

// A failing source and an error the encode raises (an output two missing
// folders down) among good files: each failure is its file's, with its
// reason; only the window's one-at-a-time choice ends the run at the error.
TEST_P(FailurePolicyTable, AFailingFileAmongGoodOnes)
{
    const PolicyCase& c = GetParam();
    std::vector<QueuedFile> files = {Tone("first", 1.0), Garbage("bad")};
    QueuedFile raising = Tone("raising", 1.0);
    raising.job.output = Path("x/y/raising.mp3");
    files.push_back(raising);
    files.push_back(Tone("second", 1.0));
    files.push_back(Tone("third", 1.0));

    BatchRun run;
    BatchRun::Options options;
    options.threads = 2;
    options.filesAtOnce = c.filesAtOnce;
    options.policy = c.policy;
    run.Begin(options, files.size(), 0);
    run.StartClock();
    ListClient client(files);
    bool leftWithTheError = false;
    if (c.filesAtOnce == 1) {
        try {
            run.Work(client);
        } catch (const std::exception& e) {
            leftWithTheError = true;
            EXPECT_NE(std::string(e.what()).find("x/y"), std::string::npos) << e.what();
        }
    } else {
        run.RunWorkers(c.filesAtOnce, client, {}, 10);
    }

    ASSERT_EQ(client.outcomes.count(1), 1u);
    const FileOutcome& bad = client.outcomes[1];
    EXPECT_EQ(bad.verdict.result, EncodeResult::Failed);
    EXPECT_EQ(bad.verdict.reason.rfind(files[1].job.source, 0), 0u) << bad.verdict.reason;
    EXPECT_FALSE(bad.raised);
    ASSERT_EQ(client.outcomes.count(2), 1u);
    const FileOutcome& raised = client.outcomes[2];
    EXPECT_EQ(raised.verdict.result, EncodeResult::Failed);
    EXPECT_TRUE(raised.raised);
    EXPECT_EQ(raised.verdict.reason.rfind(files[2].job.source + ": ", 0), 0u) << raised.verdict.reason;
    if (c.policy == FailurePolicy::FileFails || c.filesAtOnce == 1) {
        EXPECT_EQ(client.outcomes[0].verdict.result, EncodeResult::Complete);
        EXPECT_TRUE(fs::exists(Path("first.mp3")));
    } // else the error may stop it half-way
    for (const std::string name : {"bad", "raising"})
        EXPECT_FALSE(fs::exists(Path(name + ".mp3"))) << name;
    EXPECT_NE(LogText().find(files[1].job.source), std::string::npos) << "the failure is logged";

    const BatchState state = run.State();
    EXPECT_EQ(leftWithTheError, c.policy == FailurePolicy::RunEnds && c.filesAtOnce == 1);
    if (c.policy == FailurePolicy::RunEnds) {
        EXPECT_TRUE(run.Stopped());
        if (c.filesAtOnce == 1) {
            EXPECT_EQ(client.taken, 3) << "no file starts after the error";
            EXPECT_FALSE(fs::exists(Path("second.mp3")));
            EXPECT_EQ(state.finished, 3u);
            EXPECT_EQ(questions_.Count(), 1) << "the failed file's; the error is its caller's to report";
        } else {
            EXPECT_EQ(questions_.Count(), 2) << "the failed file's and the error's, reported as its worker ends";
        }
    } else {
        EXPECT_FALSE(run.Stopped());
        for (const int item : {3, 4})
            EXPECT_EQ(client.outcomes[item].verdict.result, EncodeResult::Complete) << item;
        EXPECT_TRUE(fs::exists(Path("third.mp3")));
        EXPECT_EQ(state.finished, 5u);
        EXPECT_EQ(state.counts.encoded, 3u);
        EXPECT_EQ(questions_.Count(), 2) << "the failed file's and the error's record";
        EXPECT_NE(LogText().find("Exception info"), std::string::npos);
    }
    EXPECT_EQ(state.counts.failed, 2u);
    EXPECT_TRUE(state.running.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Policies, FailurePolicyTable,
    ::testing::Values(PolicyCase{"FileFailsOneAtATime", FailurePolicy::FileFails, 1},
                      PolicyCase{"FileFailsTwoAtOnce", FailurePolicy::FileFails, 2},
                      PolicyCase{"RunEndsOneAtATime", FailurePolicy::RunEnds, 1},
                      PolicyCase{"RunEndsTwoAtOnce", FailurePolicy::RunEnds, 2},
                      PolicyCase{"FaultEndsRunOneAtATime", FailurePolicy::FaultEndsRun, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The window with outcomes shown: a file's own failure (its folder) lets the
// run go on without a question of its own, but a fault of the program (an
// error that is none of the engine's kinds) still ends the run and leaves
// with it for the designed question.
TEST_F(BatchRunTest, FaultEndsRunTellsAFaultFromAFilesOwnFailure)
{
    std::vector<QueuedFile> files = {Tone("first", 1.0), Tone("folder", 1.0), Tone("fault", 1.0),
                                     Tone("never", 1.0)};
    files[1].job.output = Path("x/y/folder.mp3");
    for (QueuedFile& file : files)
        file.askAfterFailure = false;
    BatchRun run;
    BatchRun::Options options;
    options.threads = 1;
    options.policy = FailurePolicy::FaultEndsRun;
    run.Begin(options, files.size(), 0);
    run.StartClock();
    ListClient client(files);
    client.onProgress = [](const QueuedFile& file) {
        if (file.itemIndex == 2)
            throw std::logic_error("nobody foresaw this");
    };
    bool leftWithTheFault = false;
    try {
        run.Work(client);
    } catch (const std::logic_error&) {
        leftWithTheFault = true;
    }
    EXPECT_TRUE(leftWithTheFault);
    EXPECT_EQ(client.outcomes[0].verdict.result, EncodeResult::Complete);
    ASSERT_EQ(client.outcomes.count(1), 1u);
    EXPECT_EQ(client.outcomes[1].verdict.failure.kind, FailureKind::Folder);
    ASSERT_EQ(client.outcomes.count(2), 1u);
    EXPECT_EQ(client.outcomes[2].verdict.failure.kind, FailureKind::ProgramFault);
    EXPECT_EQ(client.taken, 3) << "no file starts after the fault";
    EXPECT_FALSE(fs::exists(Path("never.mp3")));
    EXPECT_EQ(questions_.Count(), 0) << "the folder's failure is logged only; the fault is its caller's to ask";
    EXPECT_NE(LogText().find("x/y"), std::string::npos);
}

// A failed file asks only when its front end says so; else the log alone has it.
TEST_F(BatchRunTest, AFailureAsksOnlyWhenTheFileSaysSo)
{
    QueuedFile bad = Garbage("bad");
    bad.askAfterFailure = false;
    QueuedFile refused = Tone("refused", 0.5);
    refused.prepare = [] { return std::string("refused: no folder"); };
    BatchRun run;
    run.Begin({}, 2, 0);
    ListClient client({bad, refused});
    run.Work(client);
    EXPECT_EQ(questions_.Count(), 1) << "only the refused file, which asks";
    EXPECT_EQ(client.outcomes[1].verdict.reason, "refused: no folder");
    EXPECT_FALSE(fs::exists(Path("refused.mp3")));
    EXPECT_NE(LogText().find(bad.job.source), std::string::npos);
}

// A stop ends the running files at their next report and starts no other;
// every source stays, and no MP3 is left of a file that keeps none when stopped.
TEST_F(BatchRunTest, StopEndsTheRunningFilesAndStartsNoOther)
{
    for (const unsigned atOnce : {1u, 2u}) {
        SCOPED_TRACE(atOnce);
        queued_ = 0;
        std::vector<QueuedFile> files = {Tone("long1", 20.0), Tone("long2", 20.0),
                                         Tone("short", 0.5)};
        for (QueuedFile& file : files) {
            file.job.deleteSource = true;
            file.job.keepStopped = false;
        }
        BatchRun run;
        BatchRun::Options options;
        options.filesAtOnce = atOnce;
        options.threads = atOnce;
        run.Begin(options, files.size(), 0);
        ListClient client(files);
        std::atomic<int> reports{0};
        client.onProgress = [&](const QueuedFile&) {
            if (++reports == static_cast<int>(atOnce) + 1)
                run.Stop();
        };
        run.RunWorkers(atOnce, client, {}, 10);

        EXPECT_EQ(client.taken, static_cast<int>(atOnce));
        EXPECT_EQ(run.State().counts.stopped, atOnce);
        for (const auto& [item, outcome] : client.outcomes)
            EXPECT_EQ(outcome.verdict.result, EncodeResult::Stopped) << item;
        for (const QueuedFile& file : files) {
            EXPECT_TRUE(fs::exists(file.job.source)) << file.job.source;
            EXPECT_FALSE(fs::exists(file.job.output)) << file.job.output;
        }
    }
}

// A stop asked for elsewhere (zota-cli's signals) is the run's stop too.
TEST_F(BatchRunTest, AStopFromElsewhereStartsNothing)
{
    BatchRun run;
    BatchRun::Options options;
    options.stopWhen = [] { return true; };
    run.Begin(options, 1, 0);
    ListClient client({Tone("never", 0.5)});
    run.Work(client);
    EXPECT_EQ(client.taken, 0);
    EXPECT_FALSE(fs::exists(Path("never.mp3")));
}

// Durations and speed come from the clock the run is given: one that moves a
// second a reading, far above any real clock, gives whole seconds.
TEST_F(BatchRunTest, FiguresComeFromTheInjectedClock)
{
    auto reading = std::make_shared<std::atomic<int64_t>>(int64_t{1} << 40);
    BatchRun run(RunClock([reading] { return reading->fetch_add(1000); }));
    std::vector<QueuedFile> files = {Tone("a", 1.0), Tone("b", 2.0)};
    run.Begin({}, files.size(), 3 * PcmPerSecond);
    run.StartClock();
    ListClient client(files);
    run.Work(client);

    const BatchState state = run.State();
    EXPECT_EQ(state.elapsedMs % 1000, 0);
    EXPECT_GT(state.elapsedMs, 0);
    for (const auto& [item, outcome] : client.outcomes) {
        EXPECT_EQ(outcome.verdict.result, EncodeResult::Complete) << item;
        EXPECT_GT(outcome.endedMs, outcome.startedMs);
        EXPECT_EQ((outcome.endedMs - outcome.startedMs) % 1000, 0);
    }
    EXPECT_EQ(state.figures.Position(), state.figures.Total());
    EXPECT_FLOAT_EQ(state.figures.Fraction(), 1.0f);
    EXPECT_FLOAT_EQ(state.figures.Speed(state.elapsedMs),
                    static_cast<float>(3 * PcmPerSecond) / static_cast<float>(state.elapsedMs));
    EXPECT_EQ(state.DonePcm(), 3 * PcmPerSecond);
    EXPECT_EQ(state.EstimatedPcm(), 3 * PcmPerSecond);
}

BatchState Estimate(uint64_t expected, uint64_t finished, uint64_t finishedExpected,
                    std::vector<RunningFile> running)
{
    BatchState state;
    state.expectedPcm = expected;
    state.finishedPcm = finished;
    state.finishedExpectedPcm = finishedExpected;
    state.running = std::move(running);
    return state;
}

// The batch as it now looks: a file that delivers more than expected raises
// the total, a running one counts as it reports, the waiting ones as expected.
TEST(BatchState, DoneAndEstimatedPcm)
{
    const struct {
        const char* name;
        BatchState state;
        uint64_t done;
        uint64_t estimated;
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"waiting only", Estimate(3000, 0, 0, {}), 0, 3000},
        {"finished longer", Estimate(3000, 1500, 1000, {}), 1500, 3500},
        {"running reports more", Estimate(3000, 1000, 1000, {{1, 500, 1500, 1000, 0}}), 1500, 3500},
        {"running before its first report", Estimate(3000, 0, 0, {{0, 0, 0, 1000, 0}}), 0, 3000},
        // An unknown length (expected 0) counts as it reports.
        {"unknown length", Estimate(0, 0, 0, {{0, 200, 800, 0, 0}}), 200, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.DonePcm(), c.done);
        EXPECT_EQ(c.state.EstimatedPcm(), c.estimated);
    }
}

} // namespace
