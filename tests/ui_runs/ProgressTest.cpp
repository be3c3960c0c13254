// The window's progress steps called directly, for the figures a short test
// run cannot reach: huge totals, day-long estimates, overshooting files.
#include "RunFixture.h"

#include "encoder/run/RunClock.h"
#include "VersionText.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>

#include <memory>

namespace {

QString Caption()
{
    return QStringLiteral("TQ MP3 Encoder v") + QString::fromStdString(ProgramVersion);
}

// The window's clock as the test moves it; readings from any origin.
std::shared_ptr<int64_t> SetClock(TZOTAMain& window, int64_t startReading)
{
    auto reading = std::make_shared<int64_t>(startReading);
    window.Session().Clock() = RunClock([reading] { return *reading; });
    window.Session().Clock().Start();
    return reading;
}

// A worker's report: the run counts it, then the window's step shows it.
void Progress(TZOTAMain& window, int itemIndex, int64_t position, int64_t total)
{
    window.Session().Run().Advance(itemIndex, position, total);
    window.Session().SyncProgress(itemIndex, position, total);
}

// One report with the run's speed fixed by the bytes done and the elapsed time.
void Report(TZOTAMain& window, int64_t position, int64_t total, int64_t elapsedMs)
{
    *SetClock(window, 0) += elapsedMs;
    Progress(window, -1, position, total);
}

} // namespace

struct FigureCase {
    const char* name;
    uint64_t totalBytes;
    int64_t position;
    int64_t total;
    const char* percent;  // in caption and title
    int barMaximum;
    int barValue;
    const char* estimate; // pattern
    int fileBarMaximum = -1;        // the current file's bar, when checked
    int fileBarValue = -1;
    friend void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }
};

class ProgressFigures : public RunTest, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(ProgressFigures, BarsEstimateCaptionAndTitle)
{
    const FigureCase& c = GetParam();
    auto window = OpenRecordingWindow();
    window->Session().SetTotalBytes(c.totalBytes);
    Report(*window, c.position, c.total, 1000);

    EXPECT_EQ(Named<QProgressBar>(*window, "ProgressBar")->maximum(), c.barMaximum);
    EXPECT_EQ(Named<QProgressBar>(*window, "ProgressBar")->value(), c.barValue);
    if (c.fileBarMaximum >= 0) {
        EXPECT_EQ(Named<QProgressBar>(*window, "CurrentProgressBar")->maximum(), c.fileBarMaximum);
        EXPECT_EQ(Named<QProgressBar>(*window, "CurrentProgressBar")->value(), c.fileBarValue);
    }
    EXPECT_EQ(window->windowTitle(),
              Caption() + QLatin1Char(' ') + Localized(QLatin1String(c.percent)) + QStringLiteral(" done"));
    EXPECT_EQ(TZOTAMain::ApplicationTitle(),
              QStringLiteral("ZOTA ") + Localized(QLatin1String(c.percent)) + QStringLiteral(" done"));
    const QString estimate = Named<QLabel>(*window, "EstimatedTimeLabel")->text();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QStringLiteral("Estimated time: ") + QLatin1String(c.estimate)))
                    .match(estimate)
                    .hasMatch())
        << estimate.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Figures, ProgressFigures,
    ::testing::Values(
        // 3 GB at 1 byte/ms: the bar counts in pairs of bytes, the estimate in hours.
        FigureCase{"BeyondTwoGiB", 3000000000u, 1000, 2000000000, "0.00%", 1500000000, 500,
                   "83[0-9]:[0-5][0-9]:[0-5][0-9]"},
        FigureCase{"HalfDone", 2000, 1000, 4000, "50.00%", 2000, 1000, ".*:00:01.*"},
        // One file of 3 GB, a third done: its own bar scaled as the run's; the
        // figures used to wrap to negative values past 2^31.
        FigureCase{"OneFileOfThreeGB", 3000000000u, 1000000000, 3000000000, "33.33%", 1500000000,
                   500000000, ".*", 1500000000, 500000000},
        // Beyond 2^32 the unit grows again.
        FigureCase{"OneFileOfTenGB", 10000000000u, 5000000000, 10000000000, "50.00%", 1250000000,
                   625000000, ".*", 1250000000, 625000000},
        // A file that delivers more than expected stops the count at the total.
        FigureCase{"MoreThanExpected", 1000, 5000, 5000, "100.00%", 1000, 1000, ".*:00:00.*"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing expected: the run's count stays 0, so does the speed, and the
// estimate, caption and title keep their texts.
TEST_F(RunTest, NothingExpectedCountsNothing)
{
    auto window = OpenRecordingWindow();
    window->Session().SetTotalBytes(0);
    const QString caption = window->windowTitle();
    Report(*window, 1000, 2000, 1000);
    EXPECT_EQ(Named<QProgressBar>(*window, "ProgressBar")->value(), 0);
    EXPECT_EQ(Named<QLabel>(*window, "SpeedLabel")->text(), Localized(QStringLiteral("Speed: 0.00Kb/s")));
    EXPECT_EQ(window->windowTitle(), caption);
}

TEST_F(RunTest, LabelTextsAreInsertedAsPlainText)
{
    auto window = OpenRecordingWindow();
    WindowTexts texts = window->Texts();
    texts.speed = QStringLiteral("Vit%1%sse %d");
    texts.estimatedTime = QStringLiteral("Rest %s");
    texts.elapsedTime = QStringLiteral("Pass%%");
    window->SetTexts(texts);
    // Long enough that a millisecond passing inside the report leaves the
    // speed's two decimals alone.
    window->Session().SetTotalBytes(4096000000);
    Report(*window, 1024000000, 4096000000, 1000000);
    EXPECT_EQ(Named<QLabel>(*window, "SpeedLabel")->text(), QStringLiteral("Vit%1%sse %d: ") + Localized(QStringLiteral("1000.00Kb/s")));
    EXPECT_TRUE(Named<QLabel>(*window, "EstimatedTimeLabel")->text().startsWith(QStringLiteral("Rest %s: ")));

    *SetClock(*window, 0) += 3000;
    window->TimerTimer();
    EXPECT_TRUE(Named<QLabel>(*window, "ElapsedTimeLabel")->text().startsWith(QStringLiteral("Pass%%: ")));
    EXPECT_TRUE(Named<QLabel>(*window, "ElapsedTimeLabel")->text().contains(QStringLiteral("00:03")));
}

TEST_F(RunTest, ZeroDoneLeavesProgressTextAndSpeedStopsTheRest)
{
    auto window = OpenRecordingWindow();
    window->Session().SetTotalBytes(1000);
    const QString caption = window->windowTitle();
    Report(*window, 0, 1000, 1000);
    EXPECT_EQ(Named<QLabel>(*window, "SpeedLabel")->text(), Localized(QStringLiteral("Speed: 0.00Kb/s")));
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(Named<QLabel>(*window, "EstimatedTimeLabel")->text(), QString());
}

TEST_F(RunTest, StartShowsTheRunBarOnlyForSeveralFilesAndDoneRestores)
{
    auto window = OpenRecordingWindow();
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        window->Session().SyncStart(multiple);
        EXPECT_TRUE(Named<QFrame>(*window, "StatusPanel")->isVisible());
        EXPECT_TRUE(Named<QFrame>(*window, "StatisticsPanel")->isVisible());
        EXPECT_EQ(Named<QProgressBar>(*window, "ProgressBar")->isVisible(), multiple);
        EXPECT_EQ(Named<QSplitterHandle>(*window, "Splitter")->isVisible(), multiple);
        EXPECT_FALSE(Named<QAction>(*window, "EncodeAction")->isEnabled());
        EXPECT_TRUE(Named<QAction>(*window, "StopEncoding")->isEnabled());
        EXPECT_TRUE(Named<QTimer>(*window, "Timer")->isActive());

        window->Session().SetTotalBytes(1000);
        Report(*window, 500, 1000, 1000);
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("% done")));

        window->Session().SyncDone();
        EXPECT_FALSE(Named<QTimer>(*window, "Timer")->isActive());
        EXPECT_FALSE(Named<QFrame>(*window, "StatisticsPanel")->isVisible());
        EXPECT_TRUE(Named<QFrame>(*window, "StatusPanel")->isVisible());
        EXPECT_EQ(window->windowTitle(), Caption());
        EXPECT_EQ(TZOTAMain::ApplicationTitle(), QStringLiteral("ZOTA"));
        EXPECT_TRUE(Named<QAction>(*window, "EncodeAction")->isEnabled());
        EXPECT_FALSE(Named<QAction>(*window, "StopEncoding")->isEnabled());
    }
}

struct ClockRow {
    const char* name;
    int64_t startReading;
};

class ProgressClock : public RunTest, public ::testing::WithParamInterface<ClockRow> {};

// Speed, estimate and percent came from a 32-bit tick: with the start tick
// above the current one (a machine up for less than the test's elapsed time,
// or a run across the tick's wrap) the speed read 0 and the rest froze.
TEST_P(ProgressClock, FiguresFollowTheElapsedTimeWhateverTheClocksOrigin)
{
    auto window = OpenRecordingWindow();
    window->Session().SetTotalBytes(4096000);
    const auto reading = SetClock(*window, GetParam().startReading);
    *reading += 1000;
    Progress(*window, 0, 1024000, 4096000);
    EXPECT_EQ(Named<QLabel>(*window, "SpeedLabel")->text(), Localized(QStringLiteral("Speed: 1000.00Kb/s")));
    EXPECT_TRUE(Named<QLabel>(*window, "EstimatedTimeLabel")->text().contains(QStringLiteral("00:03")))
        << Named<QLabel>(*window, "EstimatedTimeLabel")->text().toStdString();
    EXPECT_TRUE(window->windowTitle().contains(Localized(QStringLiteral("25.00%"))));

    *reading += 2000;
    Progress(*window, 0, 2048000, 4096000);
    EXPECT_EQ(Named<QLabel>(*window, "SpeedLabel")->text(), Localized(QStringLiteral("Speed: 666.67Kb/s")));
    EXPECT_TRUE(Named<QLabel>(*window, "EstimatedTimeLabel")->text().contains(QStringLiteral("00:03")));
    EXPECT_TRUE(window->windowTitle().contains(Localized(QStringLiteral("50.00%"))));
    window->TimerTimer();
    EXPECT_TRUE(Named<QLabel>(*window, "ElapsedTimeLabel")->text().contains(QStringLiteral("00:03")))
        << Named<QLabel>(*window, "ElapsedTimeLabel")->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Origins, ProgressClock, ::testing::Values(
    ClockRow{"FreshlyBooted", 0},
    ClockRow{"AcrossTheOld32BitWrap", 0xFFFFFC18ll},
    ClockRow{"StartFarAboveAny32BitTick", 1ll << 40}),
    [](const auto& info) { return std::string(info.param.name); });

// In a narrow window the status labels ran into one another ("Estimated time"
// over "Elapsed time"): the window's minimum left out the band bar.
TEST_F(RunTest, TheNarrowestWindowKeepsEveryStatusLabelReadable)
{
    auto window = OpenRecordingWindow();
    // Longer words than the built-in ones, as a language file may give.
    WindowTexts texts = window->Texts();
    texts.speed = QStringLiteral("Geschwindigkeit der Umwandlung");
    texts.estimatedTime = QStringLiteral("Geschätzte verbleibende Zeit");
    texts.elapsedTime = QStringLiteral("Bisher vergangene Zeit");
    window->SetTexts(texts);
    window->Session().SyncStart(true);
    window->Session().SetTotalBytes(4096000000);
    Report(*window, 1024000, 4096000000, 1000);
    window->TimerTimer();
    window->resize(120, window->height());
    QApplication::processEvents();

    const QLabel* labels[] = {Named<QLabel>(*window, "SpeedLabel"), Named<QLabel>(*window, "EstimatedTimeLabel"),
                              Named<QLabel>(*window, "ElapsedTimeLabel")};
    const QWidget* panel = Named<QFrame>(*window, "StatusPanel");
    for (size_t i = 0; i < std::size(labels); ++i) {
        SCOPED_TRACE(labels[i]->objectName().toStdString());
        EXPECT_GE(labels[i]->width(), labels[i]->fontMetrics().horizontalAdvance(labels[i]->text()));
        EXPECT_GE(labels[i]->width(), 200) << "the design width";
        EXPECT_LE(labels[i]->geometry().right(), panel->width());
        if (i > 0) {
            EXPECT_LE(labels[i - 1]->geometry().right(), labels[i]->geometry().left());
        }
    }
    EXPECT_LE(panel->width(), window->width());
    window->Session().SyncDone();
}
