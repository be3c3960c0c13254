// A run of several workers side by side over one queue: each takes the next
// file when it is free. The window sees one run: one start, one end, and
// every worker's progress on its own row.
#pragma once

#include "run/EncodeRun.h"

#include <QObject>

#include <memory>
#include <vector>

class BatchRun;
class QuestionTurn;

class ParallelRun final : public QObject, public EncodeRun {
public:
    // The lists belong to the window and must outlive the run. run is begun
    // and shared by every worker. The run frees itself once every worker has ended.
    ParallelRun(EncodeRunView& view, QObject* guiContext, QStringList& sourceList,
                QStringList& outputList, int workers, std::shared_ptr<QuestionTurn> questionTurn,
                const std::shared_ptr<BatchRun>& run);
    ~ParallelRun() override;

    void Start();
    int WorkerCount() const { return static_cast<int>(workers_.size()); }

    void Terminate() override;
    void WaitForEnd() override;

private:
    class WorkerView;
    // GUI thread, from the workers' views.
    void WorkerStarted();
    void WorkerDone();

    EncodeRunView& view_;
    const bool multipleFiles_; // counted before any worker takes a file
    std::unique_ptr<WorkerView> workerView_; // every worker's, so it outlives them
    std::vector<std::unique_ptr<TMP3EncodeThread>> workers_;
    int started_ = 0;
    int done_ = 0;
    int finished_ = 0;
};
