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

    // A report of the file at a run position: the run moves by what it did
    // since its previous report (from 0 at its first), and once it is
    // through, by the rest of its total. The files running side by side are
    // those reported and not through; a new run starts with none.
    void Report(int itemIndex, int64_t position, int64_t total);
    // The file's turn is over, through or ended short of its total (failed,
    // stopped); its position may report again in a later run.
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
        bool through; // reported at its total; no longer among the running
    };
    std::vector<Running> running_; // as many as files at once: found by a short search
};
