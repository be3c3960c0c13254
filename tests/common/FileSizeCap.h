// A full disk for this process: files may not grow past the cap while it
// lives, and a write beyond it fails with EFBIG instead of raising SIGXFSZ.
// The previous limit and signal handler come back at its end.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) : handler_(::signal(SIGXFSZ, SIG_IGN))
    {
        active_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeCap()
    {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, handler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

    // False when the limit could not be set: the test shows nothing then.
    bool Active() const { return active_; }

private:
    rlimit previous_{};
    void (*handler_)(int);
    bool active_ = false;
};
