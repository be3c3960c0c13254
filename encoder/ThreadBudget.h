// One budget of threads per process, shared between files encoded at once and
// the pieces of one file: whole files first, the threads left over go to
// splitting the last ones.
#pragma once

#include <cstddef>
#include <mutex>

class ThreadBudget {
public:
    // threads in all, for up to filesAtOnce files at a time; split false gives
    // every file one thread.
    ThreadBudget(unsigned threads, unsigned filesAtOnce, bool split);

    // The machine's cores, at least 1.
    static unsigned Cores();

    // Threads for a file that starts now while waiting more files are still to
    // start after it; give them back with Release when it ends. Never below 1.
    unsigned Acquire(size_t waiting);
    void Release(unsigned threads);

    // Held threads, given back on every way out.
    class Lease {
    public:
        Lease(ThreadBudget& budget, size_t waiting)
            : budget_(budget), threads_(budget.Acquire(waiting)) {}
        ~Lease() { budget_.Release(threads_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        unsigned Threads() const { return threads_; }

    private:
        ThreadBudget& budget_;
        unsigned threads_;
    };

private:
    std::mutex mutex_;
    const unsigned threads_;
    const unsigned filesAtOnce_;
    const bool split_;
    unsigned used_ = 0;
    unsigned running_ = 0;
};
