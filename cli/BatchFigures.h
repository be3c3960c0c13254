// The figures of a batch, for the live display and the closing line: plain
// values in, so that tests feed the elapsed time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// zota-cli's one clock for durations and speeds: monotonic, 64-bit
// nanoseconds, never stepped with the wall clock; tests hand in their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
MonotonicClock SteadyClock();

// The batch at one moment.
struct BatchSnapshot {
    uint64_t totalPcm = 0;       // 16-bit PCM bytes the whole batch delivers
    uint64_t donePcm = 0;        // of them encoded so far, finished and running files
    double doneAudioSeconds = 0; // the audio those bytes hold
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point now{};
};

struct BatchFigures {
    double percent = 0;      // of the batch's PCM, 0 to 100
    double speed = 0;        // audio seconds per second of the run; 0 before any
    double secondsLeft = -1; // the remaining PCM at the measured rate; -1 while unknown
    double elapsedSeconds = 0;
};

BatchFigures FiguresOf(const BatchSnapshot& snapshot);

// "m:ss", or "h:mm:ss" from an hour on; "--:--" for unknown or absurd values.
std::string FormatDuration(double seconds);

// The batch line of the live display:
// "  2/4 files  37.5%  12.3x  elapsed 0:05  left 0:08".
std::string BatchLine(size_t finished, size_t files, const BatchFigures& figures);

// What the closing line adds after the counts:
// "12:31 of audio in 0:42 (17.9x real time), 11.5 MB written".
std::string ClosingFigures(double audioSeconds, std::chrono::nanoseconds elapsed,
                           uint64_t bytesWritten);
