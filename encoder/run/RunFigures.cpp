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

void RunFigures::FileAt(int itemIndex, int64_t position, int64_t total)
{
    const auto found = std::find_if(running_.begin(), running_.end(),
                                    [itemIndex](const Running& r) { return r.itemIndex == itemIndex; });
    if (position >= total) {
        if (found != running_.end())
            running_.erase(found);
        return;
    }
    const Running now{itemIndex, static_cast<uint64_t>(std::max<int64_t>(position, 0)),
                      static_cast<uint64_t>(std::max<int64_t>(total, 0))};
    if (found != running_.end())
        *found = now;
    else
        running_.push_back(now);
}

void RunFigures::FileEnded(int itemIndex)
{
    std::erase_if(running_, [itemIndex](const Running& r) { return r.itemIndex == itemIndex; });
}

uint64_t RunFigures::RunningPosition() const
{
    uint64_t sum = 0;
    for (const Running& r : running_)
        sum += r.position;
    return sum;
}

uint64_t RunFigures::RunningTotal() const
{
    uint64_t sum = 0;
    for (const Running& r : running_)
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
    position_ = static_cast<uint64_t>(
        std::clamp<int64_t>(position, 0, static_cast<int64_t>(std::min<uint64_t>(total_, INT64_MAX))));
}

void RunFigures::Advance(int64_t position, int64_t total, int64_t& lastPosition)
{
    if (position < total) {
        MoveTo(static_cast<int64_t>(position_) + position - lastPosition);
        lastPosition = position;
    } else {
        MoveTo(static_cast<int64_t>(position_) + total - lastPosition);
        lastPosition = 0;
    }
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
    const uint64_t remaining = total_ - position_;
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
    return static_cast<int>(std::min(value, total) >> shift);
}
