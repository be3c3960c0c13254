// What the window needs of a running encode: a stop request that any thread
// may set, and a wait for the run's end.
#pragma once

class EncodeRun {
public:
    virtual ~EncodeRun() = default;
    virtual void Terminate() = 0;  // any thread
    virtual void WaitForEnd() = 0; // GUI thread, when the window goes away
};
