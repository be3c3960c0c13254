/*
 * Merges the reports of files running side by side into one run position. The last position of
 * each file is kept, so that a report moves the run only by the difference. A file that is through
 * stays listed, outside the running sums, until FileEnded removes it. Speed, fraction and time
 * left derive from the run's position, which is kept from exceeding its total.
 */
#include "RunFigures.h"

#include <algorithm>
#include <climits>
#include <cmath>

void RunFigures::Start(uint64_t totalBytes)
{
    total_ = totalBytes;
    position_ = 0;
    running_.clear();
}

void RunFigures::Report(int itemIndex, int64_t position, int64_t total)
{
    auto found = std::find_if(running_.begin(), running_.end(),
                              [itemIndex](const Running& r) { return r.itemIndex == itemIndex; });
    if (found == running_.end()) {
        running_.push_back({itemIndex, 0, 0, false});
        found = running_.end() - 1;
    }
    // A file through stays counted as such until it ends: a second report of
    // its end must not add its total once more.
    if (found->through)
        return;
    const auto last = static_cast<int64_t>(found->position);
    position = std::max<int64_t>(position, 0);
    total = std::max<int64_t>(total, 0);
    // A total of 0 makes a file through at once, and its further reports are ignored until
    // FileEnded.
    const bool through = position >= total;
    // After 300 of 1000, a report of 700 moves the run by 400; one of 1010 then adds 300, since a
    // file through counts its total and no more.
    MoveTo(static_cast<int64_t>(position_) + (through ? total : position) - last);
    *found = {itemIndex, static_cast<uint64_t>(position), static_cast<uint64_t>(total), through};
}

void RunFigures::FileEnded(int itemIndex)
{
    std::erase_if(running_, [itemIndex](const Running& r) { return r.itemIndex == itemIndex; });
}

uint64_t RunFigures::RunningPosition() const
{
    uint64_t sum = 0;
    for (const Running& r : running_)
        if (!r.through)
            sum += r.position;
    return sum;
}

uint64_t RunFigures::RunningTotal() const
{
    uint64_t sum = 0;
    for (const Running& r : running_)
        if (!r.through)
            sum += r.total;
    return sum;
}

void RunFigures::SetTotal(uint64_t totalBytes)
{
    total_ = totalBytes;
    position_ = std::min(position_, total_);
}

void RunFigures::MoveTo(int64_t position)
{
    // The bound of INT64_MAX keeps the cast of a huge total from turning negative.
    position_ = static_cast<uint64_t>(
        std::clamp<int64_t>(position, 0, static_cast<int64_t>(std::min<uint64_t>(total_, INT64_MAX))));
}

float RunFigures::Fraction() const
{
    return total_ == 0 ? 0.0f : static_cast<float>(position_) / static_cast<float>(total_);
}

float RunFigures::Speed(int64_t elapsedMs) const
{
    if (elapsedMs <= 0)
        return 0.0f;
    return static_cast<float>(position_) / static_cast<float>(elapsedMs);
}

std::optional<RunFigures::Duration> RunFigures::TimeLeft(float speed) const
{
    if (speed == 0.0f)
        return std::nullopt;
    // Cannot wrap, as the position is at most the total.
    const uint64_t remaining = total_ - position_;
    // Bytes divided by bytes per millisecond give milliseconds: 3725000 becomes 1 hour, 2 minutes
    // and 5 seconds.
    const auto ms = static_cast<uint64_t>(std::nearbyint(static_cast<double>(remaining) / speed));
    const uint64_t hours = ms / 3600000;
    const uint64_t minutes = (ms - hours * 3600000) / 60000;
    const uint64_t seconds = (ms - hours * 3600000 - minutes * 60000) / 1000;
    return Duration{hours, minutes, seconds};
}

int RunFigures::BarValue(uint64_t value, uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > uint64_t{INT_MAX})
        ++shift;
    // Value and total shrink by the same shift, which keeps their ratio: a total of 2^32 needs a
    // shift of 2, so 2^31 done shows as 2^29 of 2^30.
    return static_cast<int>(std::min(value, total) >> shift);
}
