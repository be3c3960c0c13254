// A run of many files, the same for the window and zota-cli: the queue's
// turns, the files encoded at once and the threads they share, the stop, what
// became of each file and why, and the run's figures on one monotonic clock.
#pragma once

#include "EncodeFile.h"
#include "RunClock.h"
#include "RunCounts.h"
#include "RunFigures.h"
#include "ThreadBudget.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What an error raised while a file is encoded (not a failed verdict) does.
enum class FailurePolicy {
    FileFails, // the file fails with it, its report is the exception record; the run goes on
    RunEnds,   // the window's one file at a time: after the file's outcome, the run ends with the report
    // A file's own failure (any kind but ProgramFault: a read, write or
    // flush error of the loop, a folder, a damaged source) fails that file
    // and the run goes on; a fault of the program ends the run as RunEnds.
    FaultEndsRun,
};

struct QueuedFile {
    int itemIndex = -1; // the file's run position, as the front end counts them
    EncodeJob job;
    uint64_t expectedPcm = 0; // what the file should deliver; 0 when unknown
    size_t waiting = 0;       // files still queued after this one
    // Whether a failed file's report asks the question; else it is logged only.
    bool askAfterFailure = true;
    // Run at the file's turn before its encode; a text back fails the file with it.
    std::function<std::string()> prepare;
};

struct FileOutcome {
    int itemIndex = -1;
    EncodeVerdict verdict; // a raised error is a Failed verdict: "SOURCE: what"
    std::exception_ptr raised; // that error, for a front end that puts it in words
    int64_t startedMs = 0; // on the run's clock
    int64_t endedMs = 0;
    // An MP3 under its final name: complete, or stopped as it ended.
    bool Encoded() const
    {
        return verdict.result == EncodeResult::Complete || verdict.outputComplete;
    }
};

// What the run has for the user, after a file's end or as a worker ends; the
// front end logs it, asks or words it itself.
struct RunNotice {
    enum class Kind {
        Failure, // a failed file's reason, or a raised error's exception record
        Warning, // what a whole MP3 lacks of its source, "warning: " first
    };
    Kind kind = Kind::Failure;
    std::string text;
    // For a failure: the question follows, always after a raised error and
    // after a failed file as its QueuedFile asks.
    bool ask = false;
    // The run position of the file it is about; -1 for an error that left a worker.
    int itemIndex = -1;
};

// A file of the run at one moment.
struct RunningFile {
    int itemIndex = -1;
    uint64_t done = 0;  // PCM bytes so far
    uint64_t total = 0; // as its last report gave it; 0 before one
    uint64_t expected = 0;
    int64_t startedMs = 0;
};

// The run at one moment: copies, so that a display reads them at leisure.
struct BatchState {
    int64_t elapsedMs = 0;
    RunFigures figures; // the run's position within what it expected at its start
    size_t files = 0;    // queued in all
    size_t finished = 0; // files whose turn is over
    RunCounts counts; // encoded, failed and stopped
    std::vector<RunningFile> running;
    uint64_t expectedPcm = 0;         // every file, as expected before the run
    uint64_t finishedPcm = 0;         // the finished files, as delivered or (more) as expected
    uint64_t finishedExpectedPcm = 0; // the finished files, as expected

    // The batch's PCM so far, and as it now looks in all: the finished files as
    // they delivered, the running ones as they report, the others as expected.
    uint64_t DonePcm() const;
    uint64_t EstimatedPcm() const;
};

class BatchRun {
public:
    struct Options {
        unsigned threads = ThreadBudget::Cores(); // in all: files at once and the pieces of a file
        unsigned filesAtOnce = 1;
        bool split = true; // a long file may take the threads no other file needs
        FailurePolicy policy = FailurePolicy::FileFails;
        // A stop asked for elsewhere (a signal, a closed output); any thread.
        std::function<bool()> stopWhen;
    };

    // What a front end gives a worker. Every call comes on the worker's thread.
    class Client {
    public:
        virtual ~Client() = default;
        // The next file; none: the queue is through.
        virtual std::optional<QueuedFile> Take() = 0;
        // The running file is at position of total (PCM bytes), as the run's
        // figures already count it; a file that did not fail ends with one
        // more report, at its end when complete. An error raised here is the
        // file's error.
        virtual void Progress(const QueuedFile& file, int64_t position, int64_t total) = 0;
        // The file's turn is over and counted; its notices follow.
        virtual void Ended(const QueuedFile& file, const FileOutcome& outcome) = 0;
        // What the run has for the user: a file's failure or warning, or an
        // error that left a worker.
        virtual void Tell(const RunNotice& notice) = 0;
    };

    explicit BatchRun(RunClock clock = RunClock());
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // A new run: no files done, no stop, the queue's files expected to deliver
    // expectedPcm in all. No worker of an earlier run may still be working.
    void Begin(const Options& options, size_t files, uint64_t expectedPcm);
    // The clock starts apart from Begin: the window starts it in its first step.
    void StartClock();
    RunClock& Clock() { return clock_; }

    // One worker's loop on the calling thread: takes files until the queue is
    // through or a stop came. Under RunEnds a raised error stops the run and
    // leaves this loop, after the file's outcome, for the caller to report.
    void Work(Client& client);
    // workers threads over client, each with Work; tick runs on the calling
    // thread every period, after each finished file and once more when they
    // have all ended. An error that leaves a worker is told and ends that
    // worker only.
    void RunWorkers(unsigned workers, Client& client, const std::function<void()>& tick,
                    int64_t periodMs);

    // Any thread: the running files end at their next report, no file starts.
    void Stop() { stopped_ = true; }
    bool Stopped() const;

    // A running file's report into the run's figures, which the run makes
    // itself before its client's Progress; any thread.
    void Advance(int itemIndex, int64_t position, int64_t total);
    // The PCM the run expects in all, learnt anew; what is done stays.
    void SetExpectedPcm(uint64_t expectedPcm);

    BatchState State() const;
    int64_t ElapsedMs() const;
    const Options& Settings() const { return options_; }

private:
    FileOutcome Encode(QueuedFile& file, ThreadBudget::Lease& threads, Client& client);
    // Whether every running file has less than half of expectedPcm left: a
    // file of that length starting now gets their threads as they end.
    bool OthersEndEarly(uint64_t expectedPcm) const;
    // The threads to plan a file starting now for, as its part of the work
    // left: above 1 only at the batch's end, where the threads that finished
    // files give back would otherwise sit idle.
    unsigned TailShare(const QueuedFile& file) const;
    void Finish(const QueuedFile& file, const FileOutcome& outcome);

    mutable std::mutex mutex_;
    std::condition_variable changed_; // a file finished, a worker ended
    RunClock clock_;
    Options options_;
    std::unique_ptr<ThreadBudget> budget_;
    std::atomic<bool> stopped_{false};
    RunFigures figures_;
    BatchState totals_; // all but the figures and the clock
};
