/*
 * Feeds a batch run from the window's two lists and carries the run's reports back to the window.
 * The worker passes itself to BatchRun::Work as the client: Take pulls the next file through a
 * step on the GUI thread, and that file's progress and outcome return the same way. The item and
 * position fields describe one file at a time, and Progress and Ended read them rather than their
 * QueuedFile, so a file has to end before the next is taken.
 */
#include "EncodeThread.h"

#include "support/Debug.h"
#include "EncodeFile.h"
#include "encoder/source/CueAlbum.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

std::atomic<int32_t> EncodeItemIndex{0};

TMP3EncodeThread::TMP3EncodeThread(EncodeRunView& view, QObject* guiContext,
                                   QStringList& sourceList, QStringList& outputList,
                                   std::shared_ptr<QuestionTurn> questionTurn)
    : view_(view), FSourceList(sourceList), FOutputList(outputList),
      handOff_(guiContext, std::move(questionTurn)), run_(std::make_shared<BatchRun>()),
      FMultipleFiles(sourceList.size() > 1)
{
    // The run's count and FMultipleFiles are both read while the list is still full; SyncNextFile
    // shortens it later.
    BatchRun::Options alone;
    alone.policy = FailurePolicy::RunEnds;
    run_->Begin(alone, static_cast<size_t>(sourceList.size()), 0);
}

TMP3EncodeThread::~TMP3EncodeThread()
{
    // The hand-off is released before the wait: a worker waiting for a step on the very thread
    // that sits in wait() would never finish.
    Detach();
    wait();
}

void TMP3EncodeThread::Detach()
{
    // Stopped first, so that a worker let go by the release already finds its run stopped.
    Terminate();
    handOff_.Release();
}

// Runs step on the GUI thread and waits for it. Once the window has detached,
// steps are neither run nor waited for.
void TMP3EncodeThread::Synchronize(const std::function<void()>& step)
{
    handOff_.Run(step);
}

// GUI thread: takes the next existing source off the lists.
bool TMP3EncodeThread::SyncNextFile()
{
    while (!FSourceList.isEmpty()) {
        FSourceFile = FSourceList.takeFirst();
        // Taken for a missing source too, which keeps the two lists in step; a shorter output list
        // gives an empty name.
        FOutputFile = FOutputList.isEmpty() ? QString() : FOutputList.takeFirst();
        // A cue sheet's track is there while its sheet is.
        const std::string file = FileOfSource(QFile::encodeName(FSourceFile).toStdString());
        if (QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(file)))) {
            FItemIndex = EncodeItemIndex.fetch_add(1);
            // Copied here, on the GUI thread that owns the items.
            FJob = view_.ItemJob(FItemIndex);
            FAskAfterFailure = view_.AskAfterFailedFile();
            FWaiting = static_cast<size_t>(FSourceList.size());
            return true;
        }
        // A missing file uses up its position as well: counting from 0 with the second of three
        // sources gone, the third still gets index 2.
        EncodeItemIndex.fetch_add(1);
    }
    return false;
}

std::optional<QueuedFile> TMP3EncodeThread::Take()
{
    // Stays false when a released hand-off skips the step, so a detached worker sees the end of
    // the queue.
    bool found = false;
    Synchronize([this, &found] { found = SyncNextFile(); });
    if (!found)
        return std::nullopt;
    FPosition = 0;
    FTotal = 0;
    QueuedFile file;
    file.itemIndex = FItemIndex;
    file.job = FJob;
    file.job.source = FSourceFile.toStdString();
    file.job.output = FOutputFile.toStdString();
    file.askAfterFailure = FAskAfterFailure;
    file.waiting = FWaiting;
    // Index and source are captured by value, because the fields move on with the next Take.
    file.prepare = [this, index = FItemIndex, source = file.job.source] { return view_.PrepareItem(index, source); };
    return file;
}

void TMP3EncodeThread::ShowProgress()
{
    Synchronize([this] { view_.SyncProgress(FItemIndex, FPosition, FTotal); });
}

void TMP3EncodeThread::Progress(const QueuedFile&, int64_t position, int64_t total)
{
    FPosition = position;
    FTotal = total;
    ShowProgress();
}

void TMP3EncodeThread::Ended(const QueuedFile&, const FileOutcome& outcome)
{
    const EncodeVerdict& verdict = outcome.verdict;
    view_.FileEnded(FItemIndex, verdict);
    Synchronize([this, &verdict] { view_.SyncOutcome(FItemIndex, verdict); });
}

void TMP3EncodeThread::Tell(const RunNotice& notice)
{
    if (notice.kind == RunNotice::Kind::Warning)
        LogWarning(notice.text);
    else if (notice.ask)
        ReportError(notice.text);
    else
        LogFailure(notice.text);
}

void TMP3EncodeThread::run()
{
    try {
        // The window's clock starts in this step: speed and times are its own.
        Synchronize([this] { view_.SyncStart(FMultipleFiles); });
        run_->Work(*this);
    } catch (const std::exception& e) {
        ReportError(BuildExceptionRecord(e));
    }
    // Has a try of its own, so that SyncDone is still attempted after the run ended with an
    // exception.
    try {
        Synchronize([this] { view_.SyncDone(); });
    } catch (const std::exception& e) {
        ReportError(BuildExceptionRecord(e));
    }
}
