// The run's figures without a window.
#include "encoder/run/RunClock.h"
#include "encoder/run/RunFigures.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Reports as the worker makes them, file after file.
struct Report {
    int itemIndex;
    int64_t position;
    int64_t total;
};

TEST(RunFigures, FilesAddUpToTheRunAndStayWithinIt)
{
    RunFigures figures;
    figures.Start(3000);
    // The first file's end is reported twice (the loop's last report and the
    // run's own); the second file is short enough for one report only.
    for (const Report r : std::vector<Report>{{0, 500, 1000}, {0, 1000, 1000}, {0, 1000, 1000},
                                              {1, 1500, 2000}, {1, 2000, 2000}}) {
        figures.Report(r.itemIndex, r.position, r.total);
    }
    EXPECT_EQ(figures.Position(), 3000u);
    EXPECT_FLOAT_EQ(figures.Fraction(), 1.0f);
    EXPECT_EQ(figures.RunningTotal(), 0u) << "files through are no longer running";

    figures.Start(10'000);
    figures.Report(0, 1000, 1000);
    figures.Report(0, 1000, 1000);
    figures.Report(1, 700, 2000);
    EXPECT_EQ(figures.Position(), 1700u) << "an end reported twice counts once";

    // A file that delivers more than announced cannot push the run past its end.
    figures.Start(1000);
    figures.Report(0, 5000, 6000);
    EXPECT_EQ(figures.Position(), 1000u);
    EXPECT_FLOAT_EQ(RunFigures().Fraction(), 0.0f) << "an empty run is not done";
}

// A file of 3 GB and a run of 10 GB: bars stay within int, scaled by powers of two.
TEST(RunFigures, RunsBeyondTheIntRangeScaleTheirBars)
{
    const uint64_t file = 3'000'000'000ull;
    const uint64_t run = 10'000'000'000ull;
    RunFigures figures;
    figures.Start(run);
    figures.Report(0, int64_t(file / 2), int64_t(file));
    EXPECT_EQ(figures.Position(), file / 2);

    const int max = RunFigures::BarValue(run, run);
    const int value = RunFigures::BarValue(figures.Position(), run);
    EXPECT_LE(max, INT_MAX);
    EXPECT_GT(max, INT_MAX / 2) << "the smallest unit that fits";
    EXPECT_NEAR(double(value) / max, 0.15, 1e-6);
    EXPECT_EQ(RunFigures::BarValue(file / 2, file), RunFigures::BarValue(file, file) / 2);
    EXPECT_EQ(RunFigures::BarValue(100, 1000), 100) << "small runs count bytes";
    EXPECT_EQ(RunFigures::BarValue(2000, 1000), 1000) << "never beyond the end";
}

TEST(RunFigures, SpeedAndTimeLeft)
{
    RunFigures figures;
    figures.Start(10'000'000);
    figures.Report(0, 1'000'000, 5'000'000);
    EXPECT_FLOAT_EQ(figures.Speed(0), 0.0f) << "no time passed yet";
    EXPECT_FALSE(figures.TimeLeft(0.0f));
    const float speed = figures.Speed(2000); // 1,000,000 bytes in 2 s
    EXPECT_FLOAT_EQ(speed, 500.0f);
    const auto left = figures.TimeLeft(speed); // 9,000,000 bytes: 18 s
    ASSERT_TRUE(left);
    EXPECT_EQ(left->hours, 0u);
    EXPECT_EQ(left->minutes, 0u);
    EXPECT_EQ(left->seconds, 18u);

    figures.Start(uint64_t(500) * 3600 * 30 * 1000); // 30 hours at 500 bytes/ms
    const auto day = figures.TimeLeft(500.0f);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->hours, 30u);
}

// The run's clock read at the start and at a report, from any origin.
struct ClockCase {
    const char* name;
    int64_t startReading;
    int64_t nowReading;
    float speed; // bytes per ms for 1,000,000 bytes done
};

class RunClockTable : public ::testing::TestWithParam<ClockCase> {};

// The speed came from a 32-bit tick and read 0 whenever the tick at the
// start was not below the current one: on a machine up for less than the
// elapsed time, and across the tick's wrap.
TEST_P(RunClockTable, SpeedAndTimeLeftFollowTheElapsedTimeOnly)
{
    const ClockCase& c = GetParam();
    int64_t now = c.startReading;
    RunClock clock([&now] { return now; });
    EXPECT_EQ(clock.ElapsedMs(), 0) << "not started";
    clock.Start();
    now = c.nowReading;

    RunFigures figures;
    figures.Start(10'000'000);
    figures.Report(0, 1'000'000, 5'000'000);
    const float speed = figures.Speed(clock.ElapsedMs());
    EXPECT_FLOAT_EQ(speed, c.speed);
    EXPECT_EQ(figures.TimeLeft(speed).has_value(), c.speed > 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Readings, RunClockTable, ::testing::Values(
    ClockCase{"FreshlyBooted", 5, 2005, 500.0f},
    ClockCase{"AcrossTheOld32BitWrap", 0xFFFFFC18ll, 0x1000003E8ll, 500.0f},
    ClockCase{"StartFarAboveAny32BitTick", 1ll << 40, (1ll << 40) + 4000, 250.0f},
    ClockCase{"NoTimePassed", 1ll << 40, 1ll << 40, 0.0f},
    ClockCase{"ReadingBehindTheStart", 9000, 4000, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Files side by side: the current bar holds the running ones; one file alone
// gives its own figures, as before.
TEST(RunFigures, RunningFilesShareTheCurrentBar)
{
    RunFigures figures;
    figures.Start(4000);
    figures.Report(0, 250, 1000);
    EXPECT_EQ(figures.RunningPosition(), 250u);
    EXPECT_EQ(figures.RunningTotal(), 1000u);
    figures.Report(1, 1000, 3000);
    figures.Report(0, 500, 1000);
    EXPECT_EQ(figures.RunningPosition(), 1500u);
    EXPECT_EQ(figures.RunningTotal(), 4000u);
    figures.Report(0, 1000, 1000); // through
    EXPECT_EQ(figures.RunningPosition(), 1000u);
    EXPECT_EQ(figures.RunningTotal(), 3000u);
    const uint64_t before = figures.Position();
    figures.Report(2, -5, 100); // a negative position counts as 0
    EXPECT_EQ(figures.RunningPosition(), 1000u);
    EXPECT_EQ(figures.Position(), before);
    figures.FileEnded(1); // failed or stopped short of its total
    EXPECT_EQ(figures.RunningTotal(), 100u);
    figures.Start(10);
    EXPECT_EQ(figures.RunningTotal(), 0u);
}

} // namespace
