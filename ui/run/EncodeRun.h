// What the window needs of a running encode: a stop request that any thread
// may set, and a wait for the run's end. The window's worker is the encoder's
// thread seen through this.
#pragma once

#include "encoder/run/EncodeThread.h"

class EncodeRun {
public:
    virtual ~EncodeRun() = default;
    virtual void Terminate() = 0;  // any thread
    virtual void WaitForEnd() = 0; // GUI thread, when the window goes away
};

class EncodeRunThread final : public TMP3EncodeThread, public EncodeRun {
public:
    using TMP3EncodeThread::TMP3EncodeThread;
    // Joined before the base part goes: the worker's last calls came through
    // this object's virtual functions, also when it ended on its own.
    ~EncodeRunThread() override { WaitForEnd(); }

    void Terminate() override { TMP3EncodeThread::Terminate(); }
    // Releases a worker that waits for a step or a question, then joins it.
    void WaitForEnd() override
    {
        Detach();
        wait();
    }
};
