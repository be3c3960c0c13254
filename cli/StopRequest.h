// Why a run ends before its last file: a signal, or a standard output whose
// reader has gone.
#pragma once

#include <atomic>

class StopRequest {
public:
    // reason is the signal's number (SIGPIPE for a closed standard output);
    // the first reason stays. Safe inside a signal handler.
    void Request(int reason) noexcept
    {
        int none = 0;
        reason_.compare_exchange_strong(none, reason);
        stop_ = true;
    }
    bool Requested() const noexcept { return stop_; }
    int Reason() const noexcept { return reason_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> reason_{0};
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                  "a signal handler may only touch lock-free atomics");
};

// SIGINT, SIGTERM and SIGHUP request a stop of stop, which must outlive the
// run. SIGPIPE is ignored, so that a write to a standard output nobody reads
// fails with EPIPE instead of ending the process with temporary files left.
void RouteStopSignals(StopRequest& stop);
