/*
 * Turns a snapshot of a batch into progress figures and text. FiguresOf derives percentage, speed
 * and time left, BatchLine puts them into one line, and ClosingFigures sums up the run. Nothing is
 * kept between calls, and elapsed time comes from the arguments.
 */
#include "BatchFigures.h"

#include <algorithm>
#include <cstdio>

MonotonicClock SteadyClock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

BatchFigures FiguresOf(const BatchSnapshot& snapshot)
{
    BatchFigures figures;
    // A clock read before the start (a test's, or a slot's from another
    // thread) counts as no time at all, never as a huge one.
    const auto elapsed = std::max(snapshot.now - snapshot.start,
                                  std::chrono::steady_clock::duration::zero());
    figures.elapsedSeconds = std::chrono::duration<double>(elapsed).count();
    // An estimate below what was already read is raised to it.
    const uint64_t total = std::max(snapshot.totalPcm, snapshot.donePcm);
    figures.percent = total ? 100.0 * double(snapshot.donePcm) / double(total) : 0.0;
    // Without elapsed time or data read there is no rate to divide by, so speed and secondsLeft
    // keep their initial values.
    if (figures.elapsedSeconds <= 0 || snapshot.donePcm == 0)
        return figures;
    figures.speed = snapshot.doneAudioSeconds / figures.elapsedSeconds;
    const double rate = double(snapshot.donePcm) / figures.elapsedSeconds;
    // With 25 of 100 read in 10 s the rate is 2.5 a second, and the remaining 75 take 30 s.
    figures.secondsLeft = double(total - snapshot.donePcm) / rate;
    return figures;
}

std::string FormatDuration(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, is caught as well. 359999
    // is 99:59:59, the longest time shown.
    if (!(seconds >= 0) || seconds > 359999)
        return "--:--";
    // Rounded before it is split, so 59.6 becomes 60 and prints as 1:00, not 0:60.
    const auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string BatchLine(size_t finished, size_t files, const BatchFigures& figures)
{
    char text[160];
    std::snprintf(text, sizeof text, "  %zu/%zu files  %5.1f%%  %5.1fx  elapsed %s  left %s",
                  finished, files, figures.percent, figures.speed,
                  FormatDuration(figures.elapsedSeconds).c_str(),
                  FormatDuration(figures.secondsLeft).c_str());
    return text;
}

namespace {

// Units are decimal: 1500 bytes print as 1.5 kB.
std::string Size(uint64_t bytes)
{
    char text[32];
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
    else if (bytes < 1000ull * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
    return text;
}

} // namespace

std::string ClosingFigures(double audioSeconds, std::chrono::nanoseconds elapsed,
                           uint64_t bytesWritten)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char speed[32];
    // A run with no measurable time shows "--" in place of a division by zero.
    if (seconds > 0)
        std::snprintf(speed, sizeof speed, "%.1fx", audioSeconds / seconds);
    else
        std::snprintf(speed, sizeof speed, "--");
    return FormatDuration(audioSeconds) + " of audio in " + FormatDuration(seconds) + " (" +
           speed + " real time), " + Size(bytesWritten) + " written";
}
