// The window during a run: the row of the current file, both bars, speed,
// estimate, elapsed time, caption and application title.
#include "ui/Main.h"

#include "ui/JobItem.h"
#include "support/VersionText.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QProgressBar>
#include <QSplitter>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace {

// "%3.2f" with the user's decimal separator, and no grouping.
QString LocaleNumber(double value)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

// The user's long time format without its time zone: these are durations.
QString TimeOfDay(const QTime& time)
{
    const QLocale locale = QLocale::system();
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString plain;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            plain += c;
    }
    return locale.toString(time, plain.simplified());
}

QString CaptionText()
{
    return QString::fromStdString(ProgramCaption());
}

} // namespace

void TZOTAMain::ShowRunPosition()
{
    const RunFigures figures = session_->State().figures;
    const uint64_t total = figures.Total();
    ProgressBar->setRange(0, std::max(RunFigures::BarValue(total, total), 1));
    ProgressBar->setValue(RunFigures::BarValue(figures.Position(), total));
}

void TZOTAMain::ConnectSession()
{
    connect(session_, &RunSession::RunPrepared, this, [this] {
        summary_->RunStarted();
        ShowRunPosition();
    });
    connect(session_, &RunSession::PositionReset, this, &TZOTAMain::ShowRunPosition);
    connect(session_, &RunSession::NothingToDo, summary_, &SummaryLine::NothingToDo);
    // Outcomes on: texts on the rows, completed rows passed over, no question after a failed file.
    connect(rowOutcomes_, &QAction::toggled, session_, &RunSession::SetShowOutcomes);
    session_->SetShowOutcomes(rowOutcomes_->isChecked());
    connect(session_, &RunSession::RunStarted, this, &TZOTAMain::ShowRunStart);
    connect(session_, &RunSession::ProgressReported, this, &TZOTAMain::ShowRunProgress);
    connect(session_, &RunSession::RunEnded, this, &TZOTAMain::ShowRunEnd);
}

void TZOTAMain::ShowRunStart(bool multipleFiles)
{
    StatusPanel->show();
    StatisticsPanel->show();
    // A single file hides the run's bar; it still counts for caption and title.
    ProgressBar->setVisible(multipleFiles);
    Splitter->setVisible(multipleFiles);
    Coolbar->repaint();
    DisableActions();
    KeepLabelsReadable();
    Timer->start();
}

void TZOTAMain::ShowRunProgress(int itemIndex, int64_t position, int64_t total)
{
    if (JobItem* item = session_->RunItem(itemIndex)) {
        if (total != 0 && position != 0) {
            const float fraction = static_cast<float>(position) / static_cast<float>(total);
            item->setText(ProgressColumn, LocaleNumber(100.0f * fraction) + QLatin1Char('%'));
        }
        item->setText(BytesColumn, QStringLiteral("%1/%2").arg(position).arg(total));
    }
    const BatchState state = session_->State();
    const RunFigures& figures = state.figures;
    // With files at once the bar holds every running file.
    if (position < total) {
        const uint64_t filesTotal = figures.RunningTotal();
        CurrentProgressBar->setRange(0, RunFigures::BarValue(filesTotal, filesTotal));
        CurrentProgressBar->setValue(RunFigures::BarValue(figures.RunningPosition(), filesTotal));
    }
    ShowRunPosition();
    const float overall = figures.Fraction();

    // PCM bytes per millisecond, over the whole run so far
    const float speed = figures.Speed(state.elapsedMs);
    SpeedLabel->setText(texts_.speed + QStringLiteral(": ") + LocaleNumber(speed * 1000.0f / 1024.0f) +
                        QStringLiteral("Kb/s"));
    const std::optional<RunFigures::Duration> left = figures.TimeLeft(speed);
    if (!left) {
        KeepLabelsReadable();
        return;
    }
    const auto [h, m, s] = *left;
    // A day or more has no time of day: total hours instead.
    const QString estimate =
        h < 24 ? TimeOfDay(QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s)))
               : QStringLiteral("%1:%2:%3")
                     .arg(h)
                     .arg(m, 2, 10, QLatin1Char('0'))
                     .arg(s, 2, 10, QLatin1Char('0'));
    EstimatedTimeLabel->setText(texts_.estimatedTime + QStringLiteral(": ") + estimate);
    KeepLabelsReadable();

    const QString percent = LocaleNumber(100.0f * overall) + QLatin1Char('%');
    setWindowTitle(CaptionText() + QLatin1Char(' ') + percent + QLatin1Char(' ') + texts_.done);
    SetApplicationTitle(QStringLiteral("ZOTA ") + percent + QLatin1Char(' ') + texts_.done);
}

void TZOTAMain::ShowRunEnd(const RunCounts& counts, int64_t elapsedMs)
{
    Timer->stop();
    summary_->RunEnded(counts, elapsedMs);
    StatisticsPanel->hide();
    EnableActions();
    setWindowTitle(CaptionText());
    QCoreApplication::processEvents();
    SetApplicationTitle(QStringLiteral("ZOTA"));
    if (autoRun_) {
        autoRun_ = false;
        autoRunFailed_ = autoRunFailed_ || counts.failed > 0;
        if (quitAfterAutoEncode_)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    if (!waitingPaths_.isEmpty())
        QMetaObject::invokeMethod(this, [this] { OpenPaths({}); }, Qt::QueuedConnection);
}

void TZOTAMain::TimerTimer()
{
    const int64_t elapsed = session_->ElapsedMs();
    // Beyond a day the time of day wraps, as the clock form has it.
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(elapsed % 86400000));
    ElapsedTimeLabel->setText(texts_.elapsedTime + QStringLiteral(": ") + TimeOfDay(time));
    KeepLabelsReadable();
}

// The band bar is the window's menu widget, whose width the window's own
// minimum leaves out: a narrow window squeezed the status labels into one
// another. Each label keeps its design width or its text's, whichever is
// more, and the window never gets narrower than the three side by side.
void TZOTAMain::KeepLabelsReadable()
{
    for (QLabel* label : {SpeedLabel, EstimatedTimeLabel, ElapsedTimeLabel})
        label->setMinimumWidth(std::max(StatusLabelWidth, label->sizeHint().width()));
    const int least = std::max(layout()->totalMinimumSize().width(),
                               StatusPanel->layout()->totalMinimumSize().width());
    if (minimumWidth() != least)
        setMinimumWidth(least);
}
