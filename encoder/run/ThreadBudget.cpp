#include "ThreadBudget.h"

#include <algorithm>
#include <cmath>
#include <thread>

ThreadBudget::ThreadBudget(unsigned threads, unsigned filesAtOnce, bool split)
    : threads_(std::max(1u, threads)), filesAtOnce_(std::max(1u, filesAtOnce)), split_(split)
{
}

unsigned ThreadBudget::Cores()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadBudget::Acquire(size_t waiting)
{
    const std::lock_guard lock(mutex_);
    unsigned granted = 1;
    if (split_) {
        // The free threads are shared by this file and the ones that can still
        // start beside it; a file already running keeps what it has.
        const unsigned free = threads_ > used_ ? threads_ - used_ : 0;
        const unsigned openSlots = filesAtOnce_ > running_ ? filesAtOnce_ - running_ : 1;
        const auto sharing = unsigned(std::min<size_t>(openSlots, waiting + 1));
        granted = std::max(1u, free / std::max(1u, sharing));
    }
    used_ += granted;
    ++running_;
    return granted;
}

void ThreadBudget::Release(unsigned threads)
{
    const std::lock_guard lock(mutex_);
    used_ -= std::min(used_, threads);
    running_ -= running_ > 0 ? 1 : 0;
}

unsigned ThreadBudget::Reach(unsigned granted, bool takeOver, unsigned share) const
{
    if (!split_)
        return granted;
    return takeOver ? std::max(granted, threads_) : std::max(granted, std::min(share, threads_));
}

unsigned ThreadBudget::TailShare(double share, double joinCost, unsigned threads)
{
    if (!(share > 1.0))
        return 1;
    // With pieces of 1/p of the file, the threads freed take them in
    // ceil(p / share) turns; a tenth of a turn is the rest of files about to
    // end, which holds a thread only briefly.
    constexpr double Brief = 0.1;
    unsigned best = 1;
    double soonest = 1.0;
    for (unsigned p = 2; p <= threads; ++p) {
        const double end = std::ceil(p / share - Brief) / p * (1.0 + (p - 1) * joinCost);
        if (end < soonest - 1e-6) {
            soonest = end;
            best = p;
        }
    }
    return best;
}

void ThreadBudget::GiveBack(unsigned threads)
{
    const std::lock_guard lock(mutex_);
    used_ -= std::min(used_, threads);
}

unsigned ThreadBudget::Grow(unsigned wanted)
{
    const std::lock_guard lock(mutex_);
    const unsigned free = threads_ > used_ ? threads_ - used_ : 0;
    const unsigned more = std::min(wanted, free);
    used_ += more;
    return more;
}
