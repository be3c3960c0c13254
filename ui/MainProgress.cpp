// The window during a run: the row of the current file, both bars, speed,
// estimate, elapsed time, caption and application title.
#include "Main.h"

#include "JobItem.h"
#include "utils.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSplitter>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// "%3.2f" with the user's decimal separator.
QString LocaleNumber(double value)
{
    QString text = QString::asprintf("%3.2f", value);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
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

// The bar holds int: beyond its range it counts in units of 2^n bytes, the
// smallest unit that brings total within it.
int BarValue(uint64_t value, uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > uint64_t{INT_MAX})
        ++shift;
    return static_cast<int>(std::min(value, total) >> shift);
}

} // namespace

void TZOTAMain::SetRunPosition(int64_t position)
{
    runPosition_ = static_cast<uint64_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(TotalBytes)));
    ProgressBar->setRange(0, std::max(BarValue(TotalBytes, TotalBytes), 1));
    ProgressBar->setValue(BarValue(runPosition_, TotalBytes));
}

TJobItem* TZOTAMain::RunItem(int itemIndex) const
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= runItems_.size())
        return nullptr;
    const QPersistentModelIndex& index = runItems_[static_cast<size_t>(itemIndex)];
    return index.isValid() ? JobAt(index.row()) : nullptr;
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
    EncodeStartTime = QDateTime::currentDateTime();
    Timer->start();
}

void TZOTAMain::SyncProgress(int itemIndex, int64_t position, int64_t total,
                             int64_t& lastPosition, uint32_t startTick)
{
    if (TJobItem* item = RunItem(itemIndex)) {
        if (total != 0 && position != 0) {
            const float fraction = static_cast<float>(position) / static_cast<float>(total);
            item->setText(ProgressColumn, LocaleNumber(100.0f * fraction) + QLatin1Char('%'));
        }
        item->setText(BytesColumn, QStringLiteral("%1/%2").arg(position).arg(total));
    }

    if (position < total) {
        SetRunPosition(static_cast<int64_t>(runPosition_) + position - lastPosition);
        const auto fileTotal = static_cast<uint64_t>(std::max<int64_t>(total, 0));
        CurrentProgressBar->setRange(0, BarValue(fileTotal, fileTotal));
        CurrentProgressBar->setValue(
            BarValue(static_cast<uint64_t>(std::max<int64_t>(position, 0)), fileTotal));
        lastPosition = position;
    } else {
        SetRunPosition(static_cast<int64_t>(runPosition_) + total - lastPosition);
        lastPosition = 0;
    }
    const float overall =
        TotalBytes == 0 ? 0.0f : static_cast<float>(runPosition_) / static_cast<float>(TotalBytes);

    float speed = 0.0f; // PCM bytes per millisecond, over the whole run so far
    const uint32_t now = TickCount();
    if (now > startTick)
        speed = static_cast<float>(runPosition_) / static_cast<float>(now - startTick);
    SpeedLabel->setText(SpeedText + QStringLiteral(": ") + LocaleNumber(speed * 1000.0f / 1024.0f) +
                        QStringLiteral("Kb/s"));
    if (speed == 0.0f)
        return;

    const uint64_t remaining = TotalBytes - runPosition_;
    const auto r = static_cast<uint64_t>(std::nearbyint(static_cast<double>(remaining) / speed));
    const uint64_t h = r / 3600000;
    const uint64_t m = (r - h * 3600000) / 60000;
    const uint64_t s = (r - h * 3600000 - m * 60000) / 1000;
    // A day or more has no time of day: total hours instead.
    const QString estimate =
        h < 24 ? TimeOfDay(QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s)))
               : QStringLiteral("%1:%2:%3")
                     .arg(h)
                     .arg(m, 2, 10, QLatin1Char('0'))
                     .arg(s, 2, 10, QLatin1Char('0'));
    EstimatedTimeLabel->setText(EstimatedTimeText + QStringLiteral(": ") + estimate);

    const QString percent = LocaleNumber(100.0f * overall) + QLatin1Char('%');
    setWindowTitle(CaptionText() + QLatin1Char(' ') + percent + QLatin1Char(' ') + DoneText);
    SetApplicationTitle(QStringLiteral("ZOTA ") + percent + QLatin1Char(' ') + DoneText);
}

void TZOTAMain::SyncDone()
{
    Timer->stop();
    StatisticsPanel->hide();
    EnableActions();
    EncodeThread = nullptr;
    setWindowTitle(CaptionText());
    QCoreApplication::processEvents();
    SetApplicationTitle(QStringLiteral("ZOTA"));
    if (autoRun_) {
        autoRun_ = false;
        if (QuitAfterAutoEncode)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    if (!waitingPaths_.isEmpty())
        QMetaObject::invokeMethod(this, [this] { OpenPaths({}); }, Qt::QueuedConnection);
}

void TZOTAMain::TimerTimer()
{
    const qint64 elapsed = EncodeStartTime.msecsTo(QDateTime::currentDateTime());
    // Beyond a day the time of day wraps, as the clock form has it.
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(elapsed % 86400000));
    ElapsedTimeLabel->setText(ElapsedTimeText + QStringLiteral(": ") + TimeOfDay(time));
}
