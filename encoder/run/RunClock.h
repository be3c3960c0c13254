// The run's one clock: every duration the window shows (speed, time left,
// elapsed time, the summary) is measured on it, in 64-bit monotonic
// milliseconds, so neither a clock step nor a wrapping tick can move them.
#pragma once

#include <cstdint>
#include <functional>

class RunClock {
public:
    // Milliseconds from any origin, never going back.
    using Reading = std::function<int64_t()>;

    RunClock(); // the system's steady clock
    explicit RunClock(Reading now);

    void Start();
    // Since Start; 0 before it, and never negative.
    int64_t ElapsedMs() const;

private:
    Reading now_;
    int64_t start_ = 0;
    bool started_ = false;
};
