// The window's run: the rows it encodes and what was decided for them at its
// start, the worker over the run, its counts and figures, and the steps the
// worker hands to the GUI thread. The window paints what the signals say.
#pragma once

#include "encoder/loudness/AlbumFrames.h"
#include "encoder/run/BatchPlan.h"
#include "encoder/run/BatchRun.h"
#include "encoder/run/SheetDeletion.h"
#include "run/EncodeRun.h"
#include "run/RowOutcome.h"
#include "run/SummaryLine.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class JobList;
class JobItem;
enum class ExistingOutput;

// Options > ReplayGain, as stored.
enum class RunGain { Off, Track, Album };

class RunSession final : public QObject, public EncodeRunView {
    Q_OBJECT

public:
    // The job list and the default configuration belong to the window and
    // outlive the session, which lives on the GUI thread.
    RunSession(JobList& jobs, const TEncoderConfig& defaultConfig, QObject* parent);
    ~RunSession() override;

    struct Choices {
        int filesAtOnce = 1;
        bool splitEncode = true;
    };
    // GUI thread: a run over the job list (rows of vanished sources leave it,
    // completed rows are passed over while outcomes are shown). Nothing
    // happens while a run goes on.
    void Start(const Choices& choices);
    // Any thread: the stop request.
    void Terminate();
    // GUI thread, the window is going away: stop, release waiting questions
    // and wait for the worker, which borrows the rows.
    void Shutdown();
    // The running worker; null between runs. Read from any thread.
    EncodeRun* Worker() const { return worker_.load(); }
    bool IsRunning() const { return Worker() != nullptr; }
    // GUI thread: a worker that runs a run set up elsewhere (tests' stand-ins).
    void SetWorker(EncodeRun* worker) { worker_ = worker; }

    // Options that the window's actions set; a running file keeps those of
    // its turn.
    void SetDeleteSource(bool on) { deleteSource_ = on; }
    bool DeleteSource() const { return deleteSource_; }
    void SetReplayGain(RunGain gain) { replayGain_ = gain; }
    RunGain ReplayGain() const { return replayGain_; }
    // Each MP3 decoded back before it takes its name; its row then says so.
    void SetVerify(bool on) { verify_ = on; }
    bool Verify() const { return verify_; }
    // What becomes of an MP3 already there; taken at the start.
    void SetExisting(ExistingOutput how) { existing_ = how; }
    ExistingOutput Existing() const { return existing_; }
    // Outcome texts on the rows, completed rows passed over, and no question
    // after a failed file.
    void SetShowOutcomes(bool on) { showOutcomes_ = on; }
    bool ShowOutcomes() const { return showOutcomes_; }
    bool AskAfterFailedFile() const override { return !showOutcomes_; }
    void SetOutcomeWords(const OutcomeWords& words) { outcomeWords_ = words; }

    // For the next run only, a run of some rows with steps of their own
    // around each file (a mirror's): which rows it takes (completed ones too),
    // and, on the GUI thread, each file's job fitted and its outcome told;
    // prepare is the worker's, before the file's encode (PrepareItem). done
    // comes once the run is over, or at once when it takes no row.
    struct FileHooks {
        std::function<bool(const JobItem& item)> takes;
        std::function<void(EncodeJob& job)> fit;
        std::function<std::string(const std::string& source)> prepare;
        std::function<void(const std::string& source, const EncodeVerdict& verdict)> told;
        std::function<void()> done;
    };
    void SetFileHooks(FileHooks hooks);

    // The PCM the run expects in all, summed at its start.
    uint64_t TotalBytes() const { return totalBytes_; }
    void SetTotalBytes(uint64_t totalBytes);
    // The run's one clock, started by SyncStart; tests give it their readings.
    RunClock& Clock() { return run_->Clock(); }
    BatchState State() const { return run_->State(); }
    // The current (or last) run, whose figures its workers feed.
    BatchRun& Run() { return *run_; }
    int64_t ElapsedMs() const { return run_->ElapsedMs(); }
    // The run position's row; null once deleted.
    JobItem* RunItem(int itemIndex) const;

    // The worker's steps, on the GUI thread while it waits.
    void SyncStart(bool multipleFiles) override;
    EncodeJob ItemJob(int itemIndex) override;
    // Positions and totals in PCM bytes; one file may exceed 2^31.
    void SyncProgress(int itemIndex, int64_t position, int64_t total) override;
    void SyncOutcome(int itemIndex, const EncodeVerdict& verdict) override;
    std::string PrepareItem(int itemIndex, const std::string& source) override;
    // On the worker's thread: an album's frames once its last file is done.
    void FileEnded(int itemIndex, const EncodeVerdict& verdict) override;
    void SyncDone() override;

signals:
    // A run is set up: the summary line goes, the run's bar starts anew.
    void RunPrepared();
    // The run's expected total is known: its bar starts anew.
    void PositionReset();
    // Only rows already complete were listed: no run starts.
    void NothingToDo();
    void RunStarted(bool multipleFiles);
    // After each report, with the figures fed.
    void ProgressReported(int itemIndex, int64_t position, int64_t total);
    void RunEnded(const RunCounts& counts, int64_t elapsedMs);

private:
    BatchRun::Options RunOptions(const Choices& choices) const;
    // The options every file of a run shares, as the window's actions set them now.
    EncodeJob RunTemplate() const;
    void StartWorkers(const Choices& choices);
    RunCounts SettleRun();
    void TakeSheets();
    void ReportFileFailure(const std::string& text) const;
    // The row's MP3 as this run writes it (Keep both gives another name); empty past the run's rows.
    QString RunOutput(int itemIndex) const;
    // The album of each queued file, then of each passed over; after the rows are queued.
    void PlanAlbums(const std::vector<std::string>& skippedSources);

    JobList& jobs_;
    const TEncoderConfig& defaultConfig_;
    // The worker's lists, filled when a run starts and emptied by the worker.
    QStringList sourceFiles_;
    QStringList outputFiles_;
    uint64_t totalBytes_ = 0;
    // The run's rows by identity, in run order: sorting during a run moves
    // them, deleting one invalidates its entry.
    std::vector<QPersistentModelIndex> runItems_;
    BatchPlan runPlan_; // by run position, decided at the start
    std::vector<bool> runSettled_;     // by run position: the file's outcome is known
    QStringList runOutputs_;           // by run position
    RunCounts settledBefore_;          // rows skipped or failed before the first encode
    // With album ReplayGain: set before the workers start, read by them until the run ends.
    std::unique_ptr<AlbumFrames> albums_;
    // Turns, outcomes and figures of the current (or last) run, shared with its workers.
    std::shared_ptr<BatchRun> run_ = std::make_shared<BatchRun>();
    // Written on the GUI thread; read by the exception log's No from any thread.
    std::atomic<EncodeRun*> worker_{nullptr};
    bool deleteSource_ = false;
    // With delete source: the cue sheets of the run's tracks, deleted with
    // their images once every track is complete.
    std::optional<SheetDeletion> sheets_;
    RunGain replayGain_ = RunGain::Off;
    bool verify_ = false;
    ExistingOutput existing_; // overwrite, as designed
    bool showOutcomes_ = false;
    OutcomeWords outcomeWords_;
    FileHooks TakeFileHooks();
    // Set before the workers start; the workers copy prepare under the lock.
    FileHooks hooks_;
    std::mutex hooksMutex_;
};
