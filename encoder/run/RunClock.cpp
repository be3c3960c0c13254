/*
 * Takes a reading at Start and subtracts it from later ones: with 500 at Start and 1700 now, 1200
 * ms have elapsed.
 */
#include "RunClock.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

RunClock::RunClock() : now_(SteadyMs) {}

RunClock::RunClock(Reading now) : now_(std::move(now)) {}

void RunClock::Start()
{
    start_ = now_();
    started_ = true;
}

int64_t RunClock::ElapsedMs() const
{
    if (!started_)
        return 0;
    return std::max<int64_t>(now_() - start_, 0);
}
