/*
 * Runs a queue of encodes on one or more worker threads and keeps the account of their progress.
 * Begin sets up the options, the thread budget and the totals; each worker then loops in Work,
 * taking a file from the client, leasing threads for it, encoding it, counting it and telling the
 * client how it ended. The totals, figures and clock are shared by workers and display and are
 * read and changed under mutex_, while the stop flag is atomic. The client's calls are made
 * without that lock, so a client may ask for State or ElapsedMs from within them.
 */
#include "BatchRun.h"

#include "support/Debug.h"
#include "support/Exception.h"

#include <algorithm>
#include <thread>

namespace {

// The exception record of a raised error, for the log and the question.
RunNotice RaisedNotice(const std::exception_ptr& raised)
{
    // Rethrowing is the way to get from an exception_ptr to the error's type and text. The item
    // index stays -1 until Work sets it.
    try {
        std::rethrow_exception(raised);
    } catch (const std::exception& e) {
        return {RunNotice::Kind::Failure, BuildExceptionRecord(e), true};
    } catch (...) {
        return {RunNotice::Kind::Failure, "unknown error", true};
    }
}

// An error raised while a file was encoded, by its kind; one that is not the
// program's own is a fault, told by its text.
FileFailure RaisedFailure(const std::exception& e, const EncodeJob& job)
{
    // The program's own errors keep their kind and system error. A ProgramFault without detail
    // falls back on what(), so that the failure still has a text.
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return {own->Kind(), own->SystemError(), job.source, job.output,
                own->Kind() == FailureKind::ProgramFault && own->Detail().empty() ? own->what()
                                                                                  : own->Detail()};
    return {FailureKind::ProgramFault, 0, job.source, job.output, e.what()};
}

} // namespace

uint64_t BatchState::DonePcm() const
{
    // Finished files count at least their expected PCM (see Finish), so a file that failed early
    // does not pull this back.
    uint64_t done = finishedPcm;
    for (const RunningFile& file : running)
        done += file.done;
    return done;
}

uint64_t BatchState::EstimatedPcm() const
{
    // Example: 100 expected, a finished file expected at 40 that delivered 50, a running one
    // expected at 30 that reports a total of 35. Waiting is 100 - 40 - 30 = 30, and the estimate
    // 50 + 35 + 30 = 115. The min calls keep the unsigned subtractions from wrapping when files
    // outgrow the expectation.
    uint64_t waiting = expectedPcm - std::min(expectedPcm, finishedExpectedPcm);
    uint64_t reported = 0;
    for (const RunningFile& file : running) {
        waiting -= std::min(waiting, file.expected);
        reported += std::max(file.total, file.expected);
    }
    return finishedPcm + reported + waiting;
}

BatchRun::BatchRun(RunClock clock) : clock_(std::move(clock)) {}

void BatchRun::Begin(const Options& options, size_t files, uint64_t expectedPcm)
{
    const std::lock_guard lock(mutex_);
    // Workers read options_ without the lock and their leases refer to *budget_, which is replaced
    // below; so neither may change while a worker runs.
    options_ = options;
    // Whole files on the slots while more wait than there are slots; the last
    // ones share the threads left free.
    budget_ = std::make_unique<ThreadBudget>(options.threads, options.filesAtOnce, options.split);
    stopped_ = false;
    figures_.Start(expectedPcm);
    totals_ = {};
    totals_.files = files;
    totals_.expectedPcm = expectedPcm;
}

void BatchRun::StartClock()
{
    const std::lock_guard lock(mutex_);
    clock_.Start();
}

bool BatchRun::Stopped() const
{
    // The answer of stopWhen is not stored, so it should stay true once it is; it is called on
    // whichever thread asks, and several may ask at once.
    return stopped_ || (options_.stopWhen && options_.stopWhen());
}

void BatchRun::Advance(int itemIndex, int64_t position, int64_t total)
{
    const std::lock_guard lock(mutex_);
    figures_.Report(itemIndex, position, total);
    for (RunningFile& file : totals_.running)
        if (file.itemIndex == itemIndex) {
            // A negative value becomes 0 here; cast as it is, it would turn into a huge unsigned
            // count.
            file.done = static_cast<uint64_t>(std::max<int64_t>(position, 0));
            file.total = static_cast<uint64_t>(std::max<int64_t>(total, 0));
        }
}

void BatchRun::SetExpectedPcm(uint64_t expectedPcm)
{
    const std::lock_guard lock(mutex_);
    figures_.SetTotal(expectedPcm);
    totals_.expectedPcm = expectedPcm;
}

int64_t BatchRun::ElapsedMs() const
{
    const std::lock_guard lock(mutex_);
    return clock_.ElapsedMs();
}

BatchState BatchRun::State() const
{
    const std::lock_guard lock(mutex_);
    // Totals, figures and time are copied under one lock, so they belong to the same moment.
    BatchState state = totals_;
    state.figures = figures_;
    state.elapsedMs = clock_.ElapsedMs();
    return state;
}

// Turns one taken file into an outcome, whatever happens: a refusal by prepare, a verdict of
// EncodeFile or a raised error. Errors do not leave the try block but travel in outcome.raised, so
// that Work can count the file before applying the policy.
FileOutcome BatchRun::Encode(QueuedFile& file, ThreadBudget::Lease& threads, Client& client)
{
    FileOutcome outcome;
    outcome.itemIndex = file.itemIndex;
    {
        const std::lock_guard lock(mutex_);
        outcome.startedMs = clock_.ElapsedMs();
        // Listed before prepare runs, so the file counts as running for the display and the other
        // workers' thread shares; Finish takes it out again.
        totals_.running.push_back({file.itemIndex, 0, 0, file.expectedPcm, outcome.startedMs});
    }
    try {
        const std::string refused = file.prepare ? file.prepare() : std::string();
        if (!refused.empty()) {
            outcome.verdict = {EncodeResult::Failed, refused, 0};
            outcome.verdict.failure = {FailureKind::Prepare, 0, file.job.source, file.job.output,
                                       refused};
        } else {
            file.job.threads = threads.Threads();
            file.job.reachThreads = threads.Reach();
            // Both hooks hold the lease by reference and must not be called once it is gone.
            file.job.moreThreads = [&threads](unsigned wanted) { return threads.Grow(wanted); };
            file.job.threadDone = [&threads] { threads.GiveBackOne(); };
            int64_t position = 0;
            int64_t total = 0;
            // The run's figures are brought up to date before the client hears of the progress,
            // and without the lock held during its call.
            const auto report = [&] {
                Advance(file.itemIndex, position, total);
                client.Progress(file, position, total);
            };
            outcome.verdict = EncodeFile(
                file.job,
                [&](uint64_t at, uint64_t of, int, int, bool& stop) {
                    position = static_cast<int64_t>(at);
                    total = static_cast<int64_t>(of);
                    report();
                    stop = Stopped();
                },
                [this] { return Stopped(); });
            // The last report: a file shorter than one report interval still
            // shows as complete, and the figures count all of it.
            if (outcome.verdict.result == EncodeResult::Complete) {
                // Total is still 0 when no progress call came: a file of 5000 PCM bytes then
                // reports 5000 of 5000, taken from the verdict.
                if (total == 0)
                    total = static_cast<int64_t>(outcome.verdict.pcmTotal);
                position = total;
            }
            if (outcome.verdict.result != EncodeResult::Failed)
                report();
        }
    } catch (const std::exception& e) {
        // This replaces the whole verdict, so an error raised by the client in the last report
        // fails even a file whose encode was complete.
        outcome.verdict = {EncodeResult::Failed, file.job.source + ": " + e.what(), 0};
        outcome.verdict.failure = RaisedFailure(e, file.job);
        outcome.raised = std::current_exception();
    } catch (...) {
        outcome.verdict = {EncodeResult::Failed, file.job.source + ": unknown error", 0};
        outcome.verdict.failure = {FailureKind::ProgramFault, 0, file.job.source, file.job.output,
                                   "unknown error"};
        outcome.raised = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    outcome.endedMs = clock_.ElapsedMs();
    return outcome;
}

// Moves the file from running to finished under one lock, so no State copy shows it in both places
// or in neither.
void BatchRun::Finish(const QueuedFile& file, const FileOutcome& outcome)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(totals_.running,
                  [&](const RunningFile& r) { return r.itemIndex == file.itemIndex; });
    figures_.FileEnded(file.itemIndex);
    ++totals_.finished;
    switch (outcome.verdict.result) {
    case EncodeResult::Complete:
        ++totals_.counts.encoded;
        totals_.counts.verified += outcome.verdict.verified ? 1 : 0;
        break;
    case EncodeResult::Failed: ++totals_.counts.failed; break;
    case EncodeResult::Stopped: ++totals_.counts.stopped; break;
    }
    // The larger value keeps progress from falling back: a file expected at 800 that ends with a
    // pcmTotal of 200 counts as 800.
    totals_.finishedPcm += std::max(outcome.verdict.pcmTotal, file.expectedPcm);
    totals_.finishedExpectedPcm += file.expectedPcm;
    changed_.notify_all();
}

bool BatchRun::OthersEndEarly(uint64_t expectedPcm) const
{
    // Only then do the pieces planned for their threads pay for their priming.
    const std::lock_guard lock(mutex_);
    // With 1000 expected, a running file with 400 left passes (800 <= 1000) and one with 600 left
    // does not. When nothing is running the answer is true.
    return std::all_of(totals_.running.begin(), totals_.running.end(), [&](const RunningFile& r) {
        const uint64_t whole = std::max(r.total, r.expected);
        return 2 * (whole > r.done ? whole - r.done : 0) <= expectedPcm;
    });
}

unsigned BatchRun::TailShare(const QueuedFile& file) const
{
    const uint64_t own = file.expectedPcm;
    // An unknown length gives no share to work out, and own is a divisor below.
    if (own == 0 || !options_.split)
        return 1;
    const std::lock_guard lock(mutex_);
    uint64_t runningLeft = 0;
    uint64_t runningExpected = 0;
    for (const RunningFile& r : totals_.running) {
        const uint64_t whole = std::max(r.total, r.expected);
        runningLeft += whole - std::min(whole, r.done);
        runningExpected += r.expected;
    }
    // The file is not in the running list yet, so its own PCM is added; what remains of the
    // expected total belongs to files not started.
    const uint64_t accounted = totals_.finishedExpectedPcm + runningExpected + own;
    const uint64_t waiting = totals_.expectedPcm > accounted ? totals_.expectedPcm - accounted : 0;
    // With 8 threads, 100 of its own, 50 left in running files and 50 waiting, the share is 8 *
    // 100 / 200 = 4.
    const double share = double(options_.threads) * double(own) / double(own + runningLeft + waiting);
    // A join primes and overlaps about 3.2 s of a CBR stream, 0.5 s of a VBR
    // one, here of 44.1 kHz stereo PCM.
    constexpr double BytesPerSecond = 44100.0 * 4;
    // The cost of one join as a fraction of the file: a CBR join is 3.2 * 176400 = 564480 bytes,
    // so 0.1 for a file of 5644800 bytes, or 32 s.
    const double joinCost = (file.job.config.bEnableVBR ? 0.5 : 3.2) * BytesPerSecond / double(own);
    return ThreadBudget::TailShare(share, joinCost, options_.threads);
}

void BatchRun::Work(Client& client)
{
    while (!Stopped()) {
        std::optional<QueuedFile> file = client.Take();
        // A file taken as the stop came is left for the front end to call not started.
        if (!file || Stopped())
            break;
        FileOutcome outcome;
        {
            // Threads for this file while the others wait for theirs.
            ThreadBudget::Lease lease(*budget_, file->waiting, OthersEndEarly(file->expectedPcm),
                                      TailShare(*file));
            // The lease lives only in this block, so its end does not wait for the client's
            // handling of the outcome.
            outcome = Encode(*file, lease, client);
            file->job.moreThreads = nullptr; // the lease goes
            file->job.threadDone = nullptr;
        }
        // Counted before Ended is called, so a State read there already includes this file.
        Finish(*file, outcome);
        client.Ended(*file, outcome);
        const EncodeVerdict& verdict = outcome.verdict;
        // The policy applies to raised errors only; a Failed verdict without one is told and the
        // loop goes on.
        if (outcome.raised) {
            const bool fault = verdict.failure.kind == FailureKind::ProgramFault;
            if (options_.policy == FailurePolicy::RunEnds ||
                (options_.policy == FailurePolicy::FaultEndsRun && fault)) {
                // The flag is set before the error leaves, so the other workers start no file and
                // stop at their next report.
                Stop();
                std::rethrow_exception(outcome.raised);
            }
            RunNotice notice = RaisedNotice(outcome.raised);
            // Only a fault of the program always asks; the file's own failure asks as a failed file does.
            if (!fault)
                notice.ask = file->askAfterFailure;
            notice.itemIndex = file->itemIndex;
            client.Tell(notice);
        } else if (verdict.result == EncodeResult::Failed) {
            client.Tell({RunNotice::Kind::Failure, verdict.reason, file->askAfterFailure, file->itemIndex});
        }
        // What the MP3 lacks of the source's tags is no failure, but the log keeps it.
        if (!verdict.warning.empty() && verdict.result != EncodeResult::Failed)
            client.Tell({RunNotice::Kind::Warning, "warning: " + verdict.warning, false, file->itemIndex});
    }
}

void BatchRun::RunWorkers(unsigned workers, Client& client, const std::function<void()>& tick,
                          int64_t periodMs)
{
    workers = std::max(1u, workers);
    // Declared before the threads, which use it by reference: should tick raise an error, the
    // jthreads are joined before this goes.
    unsigned running = workers; // under mutex_
    std::vector<std::jthread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            // An error that left the thread's function would end the whole process, so it is told
            // here instead.
            try {
                Work(client);
            } catch (...) {
                client.Tell(RaisedNotice(std::current_exception()));
            }
            const std::lock_guard lock(mutex_);
            --running;
            changed_.notify_all();
        });
    // A finished file or a worker's end wakes the display early.
    std::unique_lock lock(mutex_);
    while (running > 0) {
        changed_.wait_for(lock, std::chrono::milliseconds(periodMs));
        // The lock is let go around tick, since State and ElapsedMs take the same non-recursive
        // mutex and the workers need it to report.
        lock.unlock();
        if (tick)
            tick();
        lock.lock();
    }
    lock.unlock();
    for (std::jthread& thread : threads)
        thread.join();
}
