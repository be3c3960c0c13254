#include "BatchRunner.h"

#include "encoder/loudness/AlbumFrames.h"

#include "encoder/run/BatchRun.h"
#include "support/Debug.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/run/SheetDeletion.h"
#include "FileLines.h"
#include "JsonReport.h"
#include "LineOutput.h"
#include "OutputLayout.h"
#include "PrintableText.h"
#include "StopRequest.h"
#include "TerminalText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// What the display and the summary need beyond the run's own figures.
struct Shared {
    std::mutex mutex;
    std::deque<std::string> lines;  // finished-file lines waiting to be printed
    std::deque<std::string> errors; // and their errors and warnings
    double finishedSeconds = 0;     // audio seconds of the files done
    BatchSummary summary;
};

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// zota-cli's side of the run: the items in order, their lines and the summary.
class CliFiles final : public BatchRun::Client {
public:
    CliFiles(const std::vector<BatchItem>& items, const BatchSettings& settings, Shared& shared)
        : items_(items), settings_(settings), shared_(shared),
          template_(settings.job), inputBytes_(items.size(), 0), finished_(items.size())
    {
        // A stopped file leaves no MP3, so that a later run does it again; the
        // run went over the output folders before its first file.
        template_.keepStopped = false;
        template_.abandonedSwept = true;
    }

    std::optional<QueuedFile> Take() override
    {
        const size_t index = next_++;
        if (index >= items_.size())
            return std::nullopt;
        const BatchItem& item = items_[index];
        QueuedFile file;
        file.itemIndex = static_cast<int>(index);
        file.waiting = items_.size() - index - 1;
        file.job = BatchPlan::JobOf(template_, item);
        if (item.replaceExisting)
            file.job.replaceExisting = *item.replaceExisting;
        file.expectedPcm = item.pcmBytes;
        // Nobody to ask: the log and standard error have it.
        file.askAfterFailure = false;
        file.prepare = [this, index]() -> std::string {
            const BatchItem& at = items_[index];
            inputBytes_[index] = settings_.json ? FileBytes(at.source) : 0; // before a delete
            if (!at.folderBase.empty())
                if (std::string error = MakeOutputFolder(at.folderBase, at.output); !error.empty())
                    return at.source + ": " + error;
            return settings_.beforeEncode ? settings_.beforeEncode(index) : std::string();
        };
        return file;
    }

    // The display reads the run's figures at its own pace.
    void Progress(const QueuedFile&, int64_t, int64_t) override {}

    void Ended(const QueuedFile& file, const FileOutcome& outcome) override
    {
        const auto index = static_cast<size_t>(file.itemIndex);
        Finished& finished = finished_[index];
        finished.verdict = outcome.verdict;
        if (finished.verdict.result == EncodeResult::Failed) {
            finished.verdict.reason = FailureInWords(outcome.verdict.failure);
            // zota-cli's record is its own words, naming the file; the
            // engine's notice after it (the window's record) is left out.
            LogFailure("zota-cli: " + finished.verdict.reason);
        }
        finished.seconds = static_cast<double>(outcome.endedMs - outcome.startedMs) / 1000.0;
        finished.encoded = outcome.Encoded();
        if (settings_.afterEncode)
            settings_.afterEncode(index, outcome.verdict, finished.encoded);
        if (settings_.sheets)
            if (const std::string kept = settings_.sheets->Ended(file.job.source, outcome.verdict); !kept.empty()) {
                LogWarning("warning: " + kept);
                std::string& warning = finished.verdict.warning;
                warning += (warning.empty() ? "" : "; ") + kept;
            }
        if (!settings_.albums) {
            Report(index, {});
            return;
        }
        // The album's lock orders this file's record before the report of
        // whichever worker settles the album.
        for (const AlbumFrames::Settled& settled : settings_.albums->FileEnded(index, outcome.verdict))
            Report(settled.file, settled.warning);
    }

    // Nobody to ask: the log has it, and the file's own lines on standard error.
    void Tell(const RunNotice& notice) override
    {
        if (notice.kind == RunNotice::Kind::Warning)
            LogWarning(notice.text);
        else if (notice.itemIndex < 0)
            LogFailure(notice.text);
        // A file's failure is logged in English as it ended.
    }

    // Reports the files whose album never ended (a stop came first).
    void ReportWaiting()
    {
        if (settings_.albums)
            for (const size_t index : settings_.albums->Waiting())
                Report(index, {});
    }

private:
    // A file's end as its worker saw it, kept until its report is due.
    struct Finished {
        EncodeVerdict verdict;
        double seconds = 0;
        bool encoded = false;
    };

    // The file's lines and its part of the summary; albumWarning: its MP3
    // lacks the album frames.
    void Report(size_t index, const std::string& albumWarning)
    {
        const BatchItem& item = items_[index];
        Finished& finished = finished_[index];
        EncodeVerdict& verdict = finished.verdict;
        if (!albumWarning.empty()) {
            LogWarning("warning: " + albumWarning);
            verdict.warning += (verdict.warning.empty() ? "" : "; ") + albumWarning;
        }
        const bool encoded = finished.encoded;
        const bool warned = encoded && !verdict.warning.empty();
        // After the album frames, which change the size.
        const uint64_t outputBytes = encoded ? FileBytes(item.output) : 0;
        FinishedLines lines =
            LinesFor({item, verdict, finished.seconds, inputBytes_[index], outputBytes}, settings_.json);
        const double audioSeconds =
            item.pcmBytesPerSecond ? static_cast<double>(verdict.pcmTotal) / item.pcmBytesPerSecond : 0;
        const std::lock_guard lock(shared_.mutex);
        shared_.finishedSeconds += audioSeconds;
        // A file finished as the stop came has its MP3: encoded, its source kept.
        switch (encoded ? EncodeResult::Complete : verdict.result) {
        case EncodeResult::Complete:
            ++shared_.summary.encoded;
            shared_.summary.warnings += warned ? 1 : 0;
            shared_.summary.verified += verdict.verified ? 1 : 0;
            shared_.summary.audioSeconds += audioSeconds;
            shared_.summary.bytesWritten += outputBytes;
            break;
        case EncodeResult::Stopped:
            ++shared_.summary.stopped;
            break;
        case EncodeResult::Failed:
            ++shared_.summary.failed;
            break;
        }
        for (std::string& error : lines.err)
            shared_.errors.push_back(std::move(error));
        if (!lines.out.empty())
            shared_.lines.push_back(std::move(lines.out));
        finished = {}; // its loudness blocks are no longer needed
    }

    const std::vector<BatchItem>& items_;
    const BatchSettings& settings_;
    Shared& shared_;
    EncodeJob template_;
    std::atomic<size_t> next_{0};
    std::vector<uint64_t> inputBytes_; // by item, each written and read by the worker that has it
    std::vector<Finished> finished_;   // by item, written by its worker, read by the one that reports it
};

class Display {
public:
    Display(const std::vector<BatchItem>& items, const BatchRun& run,
            const BatchSettings& settings, RunOutput& output)
        : items_(items), run_(run), settings_(settings), output_(output)
    {
    }

    // Prints what finished and, on a terminal, redraws the live block.
    void Update(Shared& shared, bool final)
    {
        std::deque<std::string> lines, errors;
        double finishedSeconds = 0;
        {
            std::lock_guard lock(shared.mutex);
            lines.swap(shared.lines);
            errors.swap(shared.errors);
            finishedSeconds = shared.finishedSeconds;
        }
        Erase();
        for (const auto& e : errors)
            output_.Err(e);
        if (!settings_.quiet || settings_.json)
            for (const auto& l : lines)
                output_.Out(l);
        if (settings_.terminal && !settings_.quiet && !final && !output_.OutClosed())
            Draw(run_.State(), finishedSeconds);
        output_.Check();
    }

private:
    void Erase()
    {
        if (drawn_ == 0 || output_.OutClosed())
            return;
        std::fprintf(stdout, "\x1b[%dA\x1b[J", drawn_);
        drawn_ = 0;
    }

    void Draw(const BatchState& state, double finishedSeconds)
    {
        using std::chrono::milliseconds;
        BatchSnapshot batch;
        batch.now = batch.start + milliseconds(state.elapsedMs);
        batch.donePcm = state.DonePcm();
        batch.totalPcm = state.EstimatedPcm();
        batch.doneAudioSeconds = finishedSeconds;
        // Asked at each draw: the terminal may have been resized.
        const size_t columns = TerminalColumns();
        for (const RunningFile& file : state.running) {
            const BatchItem& item = items_[static_cast<size_t>(file.itemIndex)];
            const double elapsed =
                static_cast<double>(std::max<int64_t>(state.elapsedMs - file.startedMs, 0)) / 1000.0;
            const double fraction = file.total ? static_cast<double>(file.done) / file.total : 0.0;
            const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : -1;
            char figures[64];
            std::snprintf(figures, sizeof figures, "  %5.1f%%  %5.1fx  left %-8s ", 100 * fraction,
                          Realtime(item, file.done, elapsed), FormatDuration(left).c_str());
            DrawLine(figures + Printable(BaseName(item.source)), columns);
            if (item.pcmBytesPerSecond)
                batch.doneAudioSeconds += static_cast<double>(file.done) / item.pcmBytesPerSecond;
        }
        DrawLine(BatchLine(state.finished, items_.size(), FiguresOf(batch)), columns);
    }

    // One terminal line each, whatever the width: Erase moves up by the count.
    void DrawLine(const std::string& line, size_t columns)
    {
        std::fprintf(stdout, "%s\n", CutToColumns(line, columns).c_str());
        ++drawn_;
    }

    const std::vector<BatchItem>& items_;
    const BatchRun& run_;
    const BatchSettings& settings_;
    RunOutput& output_;
    int drawn_ = 0;
};

// The run's clock in milliseconds from zota-cli's clock.
RunClock ClockOf(const MonotonicClock& clock)
{
    return RunClock([clock] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch())
            .count();
    });
}

} // namespace

BatchSummary RunBatch(const std::vector<BatchItem>& items, const BatchSettings& settings,
                      const StopRequest& stop, RunOutput& output)
{
    Shared shared;
    BatchRun run(ClockOf(settings.clock));
    BatchRun::Options options;
    options.threads = settings.jobs;
    options.filesAtOnce = std::max(1u, std::min<unsigned>(settings.jobs, items.size()));
    options.split = settings.split;
    options.policy = FailurePolicy::FileFails;
    options.stopWhen = [&stop] { return stop.Requested(); };
    uint64_t expected = 0;
    for (const BatchItem& item : items)
        expected += item.pcmBytes;
    // The MP3s the run keeps count too: a killed album rewrite leaves its copy
    // beside an MP3 that the next run skips.
    std::vector<std::string> outputs;
    for (const BatchItem& item : items)
        outputs.push_back(item.output);
    outputs.insert(outputs.end(), settings.keptOutputs.begin(), settings.keptOutputs.end());
    SweepOutputFolders(outputs);
    run.Begin(options, items.size(), expected);
    run.StartClock();

    CliFiles files(items, settings, shared);
    Display display(items, run, settings, output);
    // Often enough to notice soon a standard output that nobody reads any more.
    run.RunWorkers(options.filesAtOnce, files, [&] { display.Update(shared, false); }, 200);
    files.ReportWaiting();
    display.Update(shared, true);
    // Files that a stop kept from starting are stopped too.
    shared.summary.stopped += items.size() - run.State().finished;
    return shared.summary;
}
