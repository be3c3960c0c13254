#include "EncodeThread.h"

#include "Debug.h"
#include "EncodeFile.h"

#include <QFileInfo>

#include <exception>

std::atomic<int32_t> EncodeItemIndex{0};

TMP3EncodeThread::TMP3EncodeThread(EncodeRunView& view, QObject* guiContext,
                                   QStringList& sourceList, QStringList& outputList,
                                   std::shared_ptr<QuestionTurn> questionTurn)
    : view_(view), FSourceList(sourceList), FOutputList(outputList),
      handOff_(guiContext, std::move(questionTurn)),
      FMultipleFiles(sourceList.size() > 1),
      budget_(std::make_shared<ThreadBudget>(ThreadBudget::Cores(), 1, true))
{
}

TMP3EncodeThread::~TMP3EncodeThread()
{
    // Detach must come before wait(): a worker blocked on a GUI step could never finish while the
    // GUI thread sat in wait().
    Detach();
    wait();
}

void TMP3EncodeThread::Detach()
{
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
        FOutputFile = FOutputList.isEmpty() ? QString() : FOutputList.takeFirst();
        if (QFileInfo::exists(FSourceFile)) {
            FItemIndex = EncodeItemIndex.fetch_add(1);
            // Copied here, on the GUI thread that owns the items.
            FConfig = view_.ItemConfig(FItemIndex);
            FPlan = view_.ItemPlan(FItemIndex);
            FDeleteSource = view_.DeleteSource();
            FAskAfterFailure = view_.AskAfterFailedFile();
            FWaiting = static_cast<size_t>(FSourceList.size());
            return true;
        }
        EncodeItemIndex.fetch_add(1);
    }
    return false;
}

void TMP3EncodeThread::ShowProgress()
{
    Synchronize([this] {
        view_.SyncProgress(FItemIndex, FPosition, FTotal, FLastPosition);
    });
}

void TMP3EncodeThread::ReportProgress(uint64_t position, uint64_t total, int, int, bool& stop)
{
    stop = Terminated();
    FPosition = static_cast<int64_t>(position);
    FTotal = static_cast<int64_t>(total);
    ShowProgress();
}

void TMP3EncodeThread::EncodeCurrentFile()
{
    FPosition = 0;
    FTotal = 0;
    EncodeJob job;
    job.source = FSourceFile.toStdString();
    job.output = FOutputFile.toStdString();
    job.config = FConfig;
    job.deleteSource = FDeleteSource;
    job.plan = FPlan;
    const ThreadBudget::Lease lease(*budget_, FWaiting);
    job.threads = lease.Threads();
    EncodeVerdict verdict;
    try {
        verdict = EncodeFile(
            job,
            [this](uint64_t position, uint64_t total, int in, int out, bool& stop) {
                ReportProgress(position, total, in, out, stop);
            },
            [this] { return Terminated(); });
    } catch (const std::exception& e) {
        // The row learns why; the run ends with the report as before.
        const EncodeVerdict failed{EncodeResult::Failed, e.what(), 0};
        Synchronize([this, &failed] { view_.SyncOutcome(FItemIndex, failed); });
        throw;
    }
    if (verdict.result == EncodeResult::Failed) {
        Synchronize([this, &verdict] { view_.SyncOutcome(FItemIndex, verdict); });
        // The log and the question, as for every other failure of one file,
        // unless the window shows the failure on its row.
        if (FAskAfterFailure)
            ReportError(verdict.reason);
        else
            LogFailure(verdict.reason);
        return;
    }
    // What the MP3 lacks of the source's tags is no failure, but the log keeps it.
    if (!verdict.warning.empty())
        LogWarning("warning: " + verdict.warning);
    // A file shorter than one report interval still shows as complete.
    if (verdict.result == EncodeResult::Complete) {
        if (FTotal == 0)
            FTotal = static_cast<int64_t>(verdict.pcmTotal);
        FPosition = FTotal;
    }
    ShowProgress();
    Synchronize([this, &verdict] { view_.SyncOutcome(FItemIndex, verdict); });
}

void TMP3EncodeThread::run()
{
    try {
        // The window's clock starts in this step: speed and times are its own.
        Synchronize([this] { view_.SyncStart(FMultipleFiles); });
        for (;;) {
            bool found = false;
            Synchronize([this, &found] { found = SyncNextFile(); });
            if (!found || Terminated())
                break;
            EncodeCurrentFile();
        }
    } catch (const std::exception& e) {
        ReportError(BuildExceptionRecord(e));
    }
    try {
        Synchronize([this] { view_.SyncDone(); });
    } catch (const std::exception& e) {
        ReportError(BuildExceptionRecord(e));
    }
}
