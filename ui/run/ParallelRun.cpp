/*
 * Runs several encoder threads over the same lists and lets the view see them as one run. Calls
 * for a single file pass straight through a shared adapter, while starts and ends are counted
 * here, so the view hears the first start and the last end. Thread ends are counted apart from
 * reported ends, because the object may go only after its threads have.
 */
#include "run/ParallelRun.h"

#include <algorithm>

// One worker's view: its files' steps go to the window, the start and the end
// only once for the whole run.
class ParallelRun::WorkerView final : public EncodeRunView {
public:
    explicit WorkerView(ParallelRun& run) : run_(run) {}

    void SyncStart(bool /*multipleFiles*/) override { run_.WorkerStarted(); }
    EncodeJob ItemJob(int itemIndex) override { return run_.view_.ItemJob(itemIndex); }
    void SyncProgress(int itemIndex, int64_t position, int64_t total) override
    {
        run_.view_.SyncProgress(itemIndex, position, total);
    }
    void SyncOutcome(int itemIndex, const EncodeVerdict& verdict) override
    {
        run_.view_.SyncOutcome(itemIndex, verdict);
    }
    void FileEnded(int itemIndex, const EncodeVerdict& verdict) override
    {
        run_.view_.FileEnded(itemIndex, verdict);
    }
    void SyncDone() override { run_.WorkerDone(); }
    bool AskAfterFailedFile() const override { return run_.view_.AskAfterFailedFile(); }
    std::string PrepareItem(int itemIndex, const std::string& source) override
    {
        return run_.view_.PrepareItem(itemIndex, source);
    }

private:
    ParallelRun& run_;
};

ParallelRun::ParallelRun(EncodeRunView& view, QObject* guiContext, QStringList& sourceList,
                         QStringList& outputList, int workers,
                         std::shared_ptr<QuestionTurn> questionTurn,
                         const std::shared_ptr<BatchRun>& run)
    : view_(view), multipleFiles_(sourceList.size() > 1), workerView_(std::make_unique<WorkerView>(*this))
{
    // More workers than files would only wait.
    const int count = std::max(1, std::min<int>(workers, static_cast<int>(sourceList.size())));
    // With 8 workers asked for and 3 files, 3 are made; an empty list still gets one.
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<TMP3EncodeThread>(*workerView_, guiContext, sourceList,
                                                              outputList, questionTurn));
        workers_.back()->SetRun(run);
        // With this object as context the count runs in its own thread, so no two workers raise it
        // at once.
        connect(workers_.back().get(), &QThread::finished, this, [this] {
            if (++finished_ == WorkerCount())
                deleteLater();
        });
    }
}

ParallelRun::~ParallelRun()
{
    WaitForEnd();
}

void ParallelRun::Start()
{
    for (const auto& worker : workers_)
        worker->start();
}

void ParallelRun::WorkerStarted()
{
    if (started_++ == 0)
        view_.SyncStart(multipleFiles_);
}

void ParallelRun::WorkerDone()
{
    // With three workers the third call brings the count to 3 and passes the end on.
    if (++done_ == WorkerCount())
        view_.SyncDone();
}

void ParallelRun::Terminate()
{
    for (const auto& worker : workers_)
        worker->Terminate();
}

void ParallelRun::WaitForEnd()
{
    // Every worker is released before the first wait; otherwise one still held up would be reached
    // only after those before it had ended.
    for (const auto& worker : workers_)
        worker->Detach();
    for (const auto& worker : workers_)
        worker->wait();
}
