#include "BatchRunner.h"

#include "Debug.h"
#include "EncodeFile.h"
#include "FileLines.h"
#include "JsonReport.h"
#include "LineOutput.h"
#include "OutputLayout.h"
#include "PrintableText.h"
#include "StopRequest.h"
#include "TerminalText.h"
#include "ThreadBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// What the display reads of a running file; written by its worker only.
struct Slot {
    std::atomic<int> item{-1};
    std::atomic<uint64_t> position{0};
    std::atomic<uint64_t> total{0};
    std::atomic<int64_t> startedNs{0}; // on the run's clock
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;  // finished-file lines waiting to be printed
    std::deque<std::string> errors; // and their errors and warnings
    size_t finished = 0;
    double finishedSeconds = 0;    // audio seconds of the files done
    uint64_t finishedPcm = 0;      // their PCM, as the encode counted it
    uint64_t finishedExpected = 0; // and as it was expected before
    BatchSummary summary;
};

using TimePoint = std::chrono::steady_clock::time_point;

int64_t Ticks(TimePoint at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

TimePoint AtTicks(int64_t ticks)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(ticks)));
}

double SecondsBetween(TimePoint start, TimePoint end)
{
    return end > start ? std::chrono::duration<double>(end - start).count() : 0.0;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

EncodeVerdict Failure(std::string reason)
{
    EncodeVerdict verdict;
    verdict.result = EncodeResult::Failed;
    verdict.reason = std::move(reason);
    return verdict;
}

// The verdict of one item; the loop's own errors become a failure of this file.
EncodeVerdict Encode(const BatchItem& item, Slot& slot, const BatchSettings& settings,
                     const StopRequest& stop, unsigned threads)
{
    try {
        if (!item.folderBase.empty())
            if (std::string error = MakeOutputFolder(item.folderBase, item.output); !error.empty())
                return Failure(item.source + ": " + error);
        EncodeJob job;
        job.source = item.source;
        job.output = item.output;
        job.config = item.config;
        job.deleteSource = settings.deleteSource;
        job.tagsBestEffort = settings.tagsBestEffort;
        job.replayGain = settings.replayGain;
        job.plan = item.plan;
        job.tags = item.tags;
        job.replaceExisting = item.replaceExisting;
        job.keepStopped = false;
        job.threads = threads;
        EncodeVerdict verdict = EncodeFile(
            job,
            [&](uint64_t position, uint64_t total, int, int, bool& stopNow) {
                slot.position = position;
                slot.total = total;
                stopNow = stop.Requested();
            },
            [&] { return stop.Requested(); });
        if (verdict.result == EncodeResult::Failed)
            verdict.reason = ReasonInWords(std::move(verdict.reason));
        return verdict;
    } catch (const std::exception& e) {
        return Failure(FailureInWords(e, item.source, item.output));
    }
}

void EncodeOne(const BatchItem& item, int index, Slot& slot, const BatchSettings& settings,
               const StopRequest& stop, Shared& shared, unsigned threads)
{
    slot.position = 0;
    slot.total = 0;
    const TimePoint started = settings.clock();
    slot.startedNs = Ticks(started);
    slot.item = index;
    const uint64_t inputBytes = settings.json ? FileBytes(item.source) : 0; // before a delete
    const EncodeVerdict verdict = Encode(item, slot, settings, stop, threads);
    const double elapsed = SecondsBetween(started, settings.clock());
    slot.item = -1;
    // The log; the question is answered by the batch.
    if (verdict.result == EncodeResult::Failed)
        ReportError(verdict.reason);
    const bool encoded = verdict.result == EncodeResult::Complete || verdict.outputComplete;
    const bool warned = encoded && !verdict.warning.empty();
    if (warned)
        LogWarning("warning: " + verdict.warning);

    const uint64_t outputBytes = encoded ? FileBytes(item.output) : 0;
    FinishedLines lines = LinesFor({item, verdict, elapsed, inputBytes, outputBytes}, settings.json);
    const double audioSeconds =
        item.pcmBytesPerSecond ? static_cast<double>(verdict.pcmTotal) / item.pcmBytesPerSecond : 0;
    std::lock_guard lock(shared.mutex);
    shared.finishedSeconds += audioSeconds;
    shared.finishedPcm += std::max(verdict.pcmTotal, item.pcmBytes);
    shared.finishedExpected += item.pcmBytes;
    switch (encoded ? EncodeResult::Complete : verdict.result) {
    case EncodeResult::Complete:
        ++shared.summary.encoded;
        shared.summary.warnings += warned ? 1 : 0;
        shared.summary.audioSeconds += audioSeconds;
        shared.summary.bytesWritten += outputBytes;
        break;
    case EncodeResult::Stopped:
        ++shared.summary.stopped;
        break;
    case EncodeResult::Failed:
        ++shared.summary.failed;
        break;
    }
    for (std::string& error : lines.err)
        shared.errors.push_back(std::move(error));
    if (!lines.out.empty())
        shared.lines.push_back(std::move(lines.out));
    ++shared.finished;
    shared.changed.notify_all();
}

class Display {
public:
    Display(const std::vector<BatchItem>& items, const std::vector<Slot>& slots,
            const BatchSettings& settings, RunOutput& output)
        : items_(items), slots_(slots), settings_(settings), output_(output),
          start_(settings.clock())
    {
        for (const BatchItem& item : items)
            expected_ += item.pcmBytes;
    }

    // Prints what finished and, on a terminal, redraws the live block.
    void Update(Shared& shared, bool final)
    {
        std::deque<std::string> lines, errors;
        Done done;
        {
            std::lock_guard lock(shared.mutex);
            lines.swap(shared.lines);
            errors.swap(shared.errors);
            done = {shared.finished, shared.finishedSeconds, shared.finishedPcm,
                    shared.finishedExpected};
        }
        Erase();
        for (const auto& e : errors)
            output_.Err(e);
        if (!settings_.quiet || settings_.json)
            for (const auto& l : lines)
                output_.Out(l);
        if (settings_.terminal && !settings_.quiet && !final && !output_.OutClosed())
            Draw(done);
        output_.Check();
    }

private:
    struct Done {
        size_t files = 0;
        double seconds = 0;
        uint64_t pcm = 0;
        uint64_t expected = 0;
    };

    void Erase()
    {
        if (drawn_ == 0 || output_.OutClosed())
            return;
        std::fprintf(stdout, "\x1b[%dA\x1b[J", drawn_);
        drawn_ = 0;
    }

    void Draw(const Done& done)
    {
        const TimePoint now = settings_.clock();
        BatchSnapshot batch;
        batch.start = start_;
        batch.now = now;
        batch.donePcm = done.pcm;
        batch.doneAudioSeconds = done.seconds;
        // The files not yet finished as expected, the running ones as they go.
        uint64_t unfinished = expected_ - std::min(expected_, done.expected);
        uint64_t running = 0;
        for (const Slot& slot : slots_) {
            const int index = slot.item;
            if (index < 0)
                continue;
            const BatchItem& item = items_[static_cast<size_t>(index)];
            const uint64_t position = slot.position, total = slot.total;
            const double elapsed = SecondsBetween(AtTicks(slot.startedNs), now);
            const double fraction = total ? static_cast<double>(position) / total : 0.0;
            const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : -1;
            std::fprintf(stdout, "  %5.1f%%  %5.1fx  left %-8s %s\n", 100 * fraction,
                         Realtime(item, position, elapsed), FormatDuration(left).c_str(),
                         Printable(BaseName(item.source)).c_str());
            ++drawn_;
            unfinished -= std::min(unfinished, item.pcmBytes);
            running += std::max(total, item.pcmBytes);
            batch.donePcm += position;
            if (item.pcmBytesPerSecond)
                batch.doneAudioSeconds += static_cast<double>(position) / item.pcmBytesPerSecond;
        }
        batch.totalPcm = done.pcm + running + unfinished;
        std::fprintf(stdout, "%s\n",
                     BatchLine(done.files, items_.size(), FiguresOf(batch)).c_str());
        ++drawn_;
    }

    const std::vector<BatchItem>& items_;
    const std::vector<Slot>& slots_;
    const BatchSettings& settings_;
    RunOutput& output_;
    const TimePoint start_;
    uint64_t expected_ = 0; // the whole batch's PCM, as expected before the run
    int drawn_ = 0;
};

} // namespace

BatchSummary RunBatch(const std::vector<BatchItem>& items, const BatchSettings& settings,
                      const StopRequest& stop, RunOutput& output)
{
    Shared shared;
    const unsigned jobs = std::max(1u, std::min<unsigned>(settings.jobs, items.size()));
    std::vector<Slot> slots(jobs);
    std::atomic<size_t> next{0};
    // Whole files on the slots while more remain than slots; the last ones
    // share the slots left free.
    ThreadBudget budget(settings.jobs, jobs, settings.split);

    // Reports go to the log and to standard error, never to a question.
    SetQuestionHandler([](const std::string&, const std::string&, QuestionIcon) { return true; });

    {
        std::vector<std::jthread> workers;
        for (unsigned w = 0; w < jobs; ++w)
            workers.emplace_back([&, w] {
                for (size_t i = next++; i < items.size() && !stop.Requested(); i = next++) {
                    const ThreadBudget::Lease lease(budget, items.size() - i - 1);
                    EncodeOne(items[i], static_cast<int>(i), slots[w], settings, stop, shared,
                              lease.Threads());
                }
            });

        Display display(items, slots, settings, output);
        // Often enough to notice soon a standard output that nobody reads any more.
        const auto period = std::chrono::milliseconds(200);
        std::unique_lock lock(shared.mutex);
        // On a stop, workers leave after their current file; the join waits for them.
        while (shared.finished < items.size() && !stop.Requested()) {
            shared.changed.wait_for(lock, period);
            lock.unlock();
            display.Update(shared, false);
            lock.lock();
        }
        lock.unlock();
        for (auto& worker : workers)
            worker.join();
        display.Update(shared, true);
    }
    // Files that a stop kept from starting are stopped too.
    shared.summary.stopped += items.size() - shared.finished;
    return shared.summary;
}
