// The background run: encodes the queued files one after another and reports
// to the window through steps that run on the GUI thread while it waits. The
// run itself (turns, threads, stop, outcomes, figures) is a BatchRun; this
// thread is the window's worker over it.
#pragma once

#include "BatchRun.h"
#include "EncodeFile.h"
#include "GuiHandOff.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// What a run needs of the window. Every call but FileEnded comes on the GUI
// thread while the worker waits; an exception thrown here is carried back to the worker.
class EncodeRunView {
public:
    virtual ~EncodeRunView() = default;
    virtual void SyncStart(bool multipleFiles) = 0;
    // The job at a run position, taken at its turn: the run's options and
    // what the run decided for it before it started (clash, shared source),
    // with the job item's configuration as it is now. Source and output are
    // the worker's, from its lists.
    virtual EncodeJob ItemJob(int itemIndex) = 0;
    // Positions and totals in 16-bit PCM bytes, as the run's figures already
    // count them; one file may exceed 2^31.
    virtual void SyncProgress(int itemIndex, int64_t position, int64_t total) = 0;
    // What became of the file at a run position once its turn is over.
    virtual void SyncOutcome(int /*itemIndex*/, const EncodeVerdict& /*verdict*/) {}
    // The one call on the worker's own thread, before SyncOutcome: the run's
    // work after a file that should not hold up the window (an album's frames
    // once its last file is done). Calls for different files may overlap.
    virtual void FileEnded(int /*itemIndex*/, const EncodeVerdict& /*verdict*/) {}
    virtual void SyncDone() = 0;
    // Whether a failed file's report asks the question; else it is logged
    // only, for a window that shows the failure itself.
    virtual bool AskAfterFailedFile() const { return true; }
    // Unlike the others, on the worker's thread at the file's turn, before
    // its encode, with the worker's own copy of its source: a text back
    // fails the file unencoded with it.
    virtual std::string PrepareItem(int /*itemIndex*/, const std::string& /*source*/) { return {}; }
};

// Job-list position that the next file takes; reset by the encode start.
extern std::atomic<int32_t> EncodeItemIndex;

class TMP3EncodeThread : public QThread, private BatchRun::Client {
public:
    // The lists belong to the window and must outlive the thread; guiContext
    // is an object living on the GUI thread. With questionTurn, hand-offs wait
    // while a worker's question holds it. Call start() to run.
    TMP3EncodeThread(EncodeRunView& view, QObject* guiContext, QStringList& sourceList,
                     QStringList& outputList, std::shared_ptr<QuestionTurn> questionTurn = nullptr);
    ~TMP3EncodeThread() override;

    // Stop request: the running loop sees it at its next progress report.
    // It stops the whole run, with every worker that shares it.
    void Terminate() { run_->Stop(); }
    bool Terminated() const { return run_->Stopped(); }

    // GUI thread, the window is going away: no step runs any more, waiting
    // steps are released, and the run stops.
    void Detach();

    // Before start(): the run this worker works in, begun by its owner and
    // shared with the run's other workers. Without one the worker has a run
    // of its own, one file at a time with every core.
    void SetRun(std::shared_ptr<BatchRun> run) { run_ = std::move(run); }

protected:
    void run() override;

private:
    void Synchronize(const std::function<void()>& step);
    bool SyncNextFile();
    void ShowProgress();

    std::optional<QueuedFile> Take() override;
    void Progress(const QueuedFile& file, int64_t position, int64_t total) override;
    void Ended(const QueuedFile& file, const FileOutcome& outcome) override;
    // The window's way: a failure's text to the log and, when asked, the
    // question on this thread; a warning to the log.
    void Tell(const RunNotice& notice) override;

    EncodeRunView& view_;
    QStringList& FSourceList;
    QStringList& FOutputList;
    GuiHandOff handOff_;
    std::shared_ptr<BatchRun> run_;

    int64_t FPosition = 0;
    int64_t FTotal = 0;
    int32_t FItemIndex = 0;
    QString FSourceFile;
    QString FOutputFile;
    EncodeJob FJob; // the item's, copied at its turn
    bool FAskAfterFailure = true;
    const bool FMultipleFiles;
    size_t FWaiting = 0; // files still queued after the current one
};
