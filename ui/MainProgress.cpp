// The window during a run: the row of the current file, both bars, speed,
// estimate, elapsed time, caption and application title.
#include "Main.h"

#include "JobItem.h"
#include "utils.h"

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
    return QStringLiteral("TQ MP3 Encoder v") + QString::fromStdString(ProgramVersion);
}

} // namespace

void TZOTAMain::ShowRunPosition()
{
    const uint64_t total = runFigures_.Total();
    ProgressBar->setRange(0, std::max(RunFigures::BarValue(total, total), 1));
    ProgressBar->setValue(RunFigures::BarValue(runFigures_.Position(), total));
}

TJobItem* TZOTAMain::RunItem(int itemIndex) const
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= runItems_.size())
        return nullptr;
    const QPersistentModelIndex& index = runItems_[static_cast<size_t>(itemIndex)];
    return index.isValid() ? ListView1->JobAt(index.row()) : nullptr;
}

TEncoderConfig TZOTAMain::ItemConfig(int itemIndex) const
{
    const TJobItem* item = RunItem(itemIndex);
    return item && item->Config() ? *item->Config() : DefaultConfig;
}

OutputPlan TZOTAMain::ItemPlan(int itemIndex) const
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= runPlans_.size())
        return {};
    return runPlans_[static_cast<size_t>(itemIndex)];
}

void TZOTAMain::SyncStart(bool multipleFiles)
{
    StatusPanel->show();
    StatisticsPanel->show();
    // A single file hides the run's bar; it still counts for caption and title.
    ProgressBar->setVisible(multipleFiles);
    Splitter->setVisible(multipleFiles);
    Coolbar->repaint();
    DisableActions();
    KeepLabelsReadable();
    runClock_.Start();
    Timer->start();
}

void TZOTAMain::SyncProgress(int itemIndex, int64_t position, int64_t total,
                             int64_t& lastPosition)
{
    if (TJobItem* item = RunItem(itemIndex)) {
        if (total != 0 && position != 0) {
            const float fraction = static_cast<float>(position) / static_cast<float>(total);
            item->setText(ProgressColumn, LocaleNumber(100.0f * fraction) + QLatin1Char('%'));
        }
        item->setText(BytesColumn, QStringLiteral("%1/%2").arg(position).arg(total));
    }

    // With files at once the bar holds every running file.
    runFigures_.FileAt(itemIndex, position, total);
    if (position < total) {
        const uint64_t filesTotal = runFigures_.RunningTotal();
        CurrentProgressBar->setRange(0, RunFigures::BarValue(filesTotal, filesTotal));
        CurrentProgressBar->setValue(RunFigures::BarValue(runFigures_.RunningPosition(), filesTotal));
    }
    runFigures_.SetTotal(TotalBytes);
    runFigures_.Advance(position, total, lastPosition);
    ShowRunPosition();
    const float overall = runFigures_.Fraction();

    // PCM bytes per millisecond, over the whole run so far
    const float speed = runFigures_.Speed(runClock_.ElapsedMs());
    SpeedLabel->setText(SpeedText + QStringLiteral(": ") + LocaleNumber(speed * 1000.0f / 1024.0f) +
                        QStringLiteral("Kb/s"));
    const std::optional<RunFigures::Duration> left = runFigures_.TimeLeft(speed);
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
    EstimatedTimeLabel->setText(EstimatedTimeText + QStringLiteral(": ") + estimate);
    KeepLabelsReadable();

    const QString percent = LocaleNumber(100.0f * overall) + QLatin1Char('%');
    setWindowTitle(CaptionText() + QLatin1Char(' ') + percent + QLatin1Char(' ') + DoneText);
    SetApplicationTitle(QStringLiteral("ZOTA ") + percent + QLatin1Char(' ') + DoneText);
}

void TZOTAMain::SyncDone()
{
    Timer->stop();
    SettleRun();
    StatisticsPanel->hide();
    EnableActions();
    EncodeThread = nullptr;
    setWindowTitle(CaptionText());
    QCoreApplication::processEvents();
    SetApplicationTitle(QStringLiteral("ZOTA"));
    if (autoRun_) {
        autoRun_ = false;
        autoRunFailed_ = autoRunFailed_ || runCounts_.failed > 0;
        if (QuitAfterAutoEncode)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    if (!waitingPaths_.isEmpty())
        QMetaObject::invokeMethod(this, [this] { OpenPaths({}); }, Qt::QueuedConnection);
}

void TZOTAMain::TimerTimer()
{
    const int64_t elapsed = runClock_.ElapsedMs();
    // Beyond a day the time of day wraps, as the clock form has it.
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(elapsed % 86400000));
    ElapsedTimeLabel->setText(ElapsedTimeText + QStringLiteral(": ") + TimeOfDay(time));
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
