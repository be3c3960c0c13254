// One budget of threads per process, shared between files encoded at once and
// the pieces of one file: whole files first, the threads left over go to
// splitting the last ones.
#pragma once

#include <algorithm>
#include <atomic>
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
    // Threads a file granted granted may come to hold: with takeOver (the
    // last file to start, while the others will end early) every thread the
    // others give back as they end; else up to share (see TailShare).
    unsigned Reach(unsigned granted, bool takeOver, unsigned share = 1) const;
    // Up to wanted threads that others gave back; hold them until Release.
    unsigned Grow(unsigned wanted);
    // Threads a running file no longer needs, given back before it ends.
    void GiveBack(unsigned threads);

    // The threads to plan a file's pieces for at a batch's end: share is the
    // file's part of the work left (its own, the running files' rest and the
    // files still waiting) times the threads; joinCost what each join costs
    // it, as a part of its own work. Pieces that threads take in turns as
    // other files give theirs back end soonest, their joins counted; 1 while
    // the share is within one thread.
    static unsigned TailShare(double share, double joinCost, unsigned threads);

    // Held threads, given back on every way out.
    class Lease {
    public:
        Lease(ThreadBudget& budget, size_t waiting, bool takeOver = false, unsigned share = 1)
            : budget_(budget), threads_(budget.Acquire(waiting)),
              reach_(budget.Reach(threads_, takeOver && waiting == 0, share)) {}
        ~Lease() { budget_.Release(threads_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        unsigned Threads() const { return threads_; }
        unsigned Reach() const { return reach_; }
        // Up to wanted more threads, within Reach, as other files give theirs
        // back; on the holder's thread.
        unsigned Grow(unsigned wanted)
        {
            const unsigned held = threads_;
            const unsigned more = budget_.Grow(std::min(wanted, reach_ - std::min(reach_, held)));
            threads_ += more;
            return more;
        }
        // One thread of the file's that has nothing left to do; on any thread.
        void GiveBackOne()
        {
            unsigned held = threads_;
            while (held > 0 && !threads_.compare_exchange_weak(held, held - 1)) {
            }
            if (held > 0)
                budget_.GiveBack(1);
        }

    private:
        ThreadBudget& budget_;
        std::atomic<unsigned> threads_;
        const unsigned reach_;
    };

private:
    std::mutex mutex_;
    const unsigned threads_;
    const unsigned filesAtOnce_;
    const bool split_;
    unsigned used_ = 0;
    unsigned running_ = 0;
};
