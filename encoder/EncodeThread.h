// The background run: encodes the queued files one after another and reports
// to the window through steps that run on the GUI thread while it waits.
#pragma once

#include "EncoderConfig.h"
#include "OutputPlan.h"
#include "ThreadBudget.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// What a run needs of the window. Every call comes on the GUI thread while the
// worker waits; an exception thrown here is carried back to the worker.
class EncodeRunView {
public:
    virtual ~EncodeRunView() = default;
    virtual void SyncStart(bool multipleFiles) = 0;
    // The configuration of the job item at a run position, copied at its turn.
    virtual TEncoderConfig ItemConfig(int itemIndex) = 0;
    // What the run decided for that position before it started (clash, shared source).
    virtual OutputPlan ItemPlan(int /*itemIndex*/) { return {}; }
    // Positions and totals in 16-bit PCM bytes; one file may exceed 2^31.
    virtual void SyncProgress(int itemIndex, int64_t position, int64_t total,
                              int64_t& lastPosition, uint32_t startTick) = 0;
    virtual void SyncDone() = 0;
    virtual bool DeleteSource() const = 0;
};

// Job-list position that the next file takes; reset by the encode start.
extern std::atomic<int32_t> EncodeItemIndex;

// Monotonic milliseconds, wrapping at 32 bits.
uint32_t TickCount();

class TMP3EncodeThread : public QThread {
public:
    // The lists belong to the window and must outlive the thread; guiContext
    // is an object living on the GUI thread. Call start() to run.
    TMP3EncodeThread(EncodeRunView& view, QObject* guiContext, QStringList& sourceList,
                     QStringList& outputList);
    ~TMP3EncodeThread() override;

    // Stop request: the running loop sees it at its next progress report.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // GUI thread, the window is going away: no step runs any more, waiting
    // steps are released, and the run stops.
    void Detach();

    // Before start(): false encodes every file on one thread (stored SplitEncode=0).
    void SetSplit(bool on) { split_ = on; }

protected:
    void run() override;

private:
    void Synchronize(const std::function<void()>& step);
    bool SyncNextFile();
    void ReportProgress(uint64_t position, uint64_t total, int inputHandle, int outputHandle,
                        bool& stop);
    void EncodeCurrentFile();
    void ShowProgress();

    struct SyncState {
        std::mutex mutex;
        std::condition_variable done;
        bool detached = false;
    };

    EncodeRunView& view_;
    QObject* guiContext_;
    QStringList& FSourceList;
    QStringList& FOutputList;
    std::shared_ptr<SyncState> sync_ = std::make_shared<SyncState>();
    std::atomic<bool> terminated_{false};

    int64_t FPosition = 0;
    int64_t FTotal = 0;
    int64_t FLastPosition = 0;
    int32_t FItemIndex = 0;
    uint32_t FStartTick = 0;
    QString FSourceFile;
    QString FOutputFile;
    TEncoderConfig FConfig{};
    OutputPlan FPlan;
    bool FDeleteSource = false;
    const bool FMultipleFiles;
    bool split_ = true;
};
