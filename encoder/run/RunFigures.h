// The figures a run shows, without a widget: how far the run and the current
// file are (for bars that hold int), the speed, the time left and the
// percentage. The window paints them; a plain test drives them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class RunFigures {
public:
    // A new run expecting totalBytes of PCM.
    void Start(uint64_t totalBytes);
    // The expected total learnt anew; what is done stays, within it.
    void SetTotal(uint64_t totalBytes);

    // A file's report: position of total, and the position of its previous
    // report, which this updates (0 again once the file is through).
    void Advance(int64_t position, int64_t total, int64_t& lastPosition);

    // The files running side by side: a report of the file at a run
    // position; a file through leaves them. A new run starts with none.
    void FileAt(int itemIndex, int64_t position, int64_t total);
    // A file that ended short of its total (failed, stopped).
    void FileEnded(int itemIndex);
    // The running files together, for the current file's bar.
    uint64_t RunningPosition() const;
    uint64_t RunningTotal() const;

    uint64_t Position() const { return position_; }
    uint64_t Total() const { return total_; }
    // Done of the run, 0 to 1; 0 for an empty run.
    float Fraction() const;

    // PCM bytes per millisecond over the run so far (elapsedMs from the
    // run's clock); 0 before any time passed.
    float Speed(int64_t elapsedMs) const;

    struct Duration {
        uint64_t hours;
        uint64_t minutes;
        uint64_t seconds;
    };
    // What is left at speed; none when the speed is 0.
    std::optional<Duration> TimeLeft(float speed) const;

    // A bar holds int: beyond its range it counts in units of 2^n bytes, the
    // smallest that brings total within it.
    static int BarValue(uint64_t value, uint64_t total);

private:
    void MoveTo(int64_t position);

    uint64_t total_ = 0;
    uint64_t position_ = 0; // at most total_
    struct Running {
        int itemIndex;
        uint64_t position;
        uint64_t total;
    };
    std::vector<Running> running_; // as many as files at once: found by a short search
};
