// The window during a run: the row of the current file, both bars, speed,
// estimate, elapsed time, caption and application title.
#include "ui/run/RunPainter.h"

#include "ui/JobItem.h"
#include "support/VersionText.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QSplitter>
#include <QTime>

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

RunPainter::RunPainter(const Parts& parts, const WindowTexts& texts) : parts_(parts), texts_(texts) {}

void RunPainter::Prepared(const RunFigures& figures)
{
    parts_.summary.RunStarted();
    Position(figures);
}

void RunPainter::NothingToDo()
{
    parts_.summary.NothingToDo();
}

void RunPainter::Position(const RunFigures& figures)
{
    const uint64_t total = figures.Total();
    parts_.runBar.setRange(0, std::max(RunFigures::BarValue(total, total), 1));
    parts_.runBar.setValue(RunFigures::BarValue(figures.Position(), total));
}

void RunPainter::Started(bool multipleFiles)
{
    parts_.statusPanel.show();
    parts_.statisticsPanel.show();
    // A single file hides the run's bar; it still counts for caption and title.
    parts_.runBar.setVisible(multipleFiles);
    parts_.barSplitter.setVisible(multipleFiles);
    parts_.coolbar.repaint();
}

void RunPainter::Progress(JobItem* row, int64_t position, int64_t total, const BatchState& state)
{
    if (row) {
        if (total != 0 && position != 0) {
            const float fraction = static_cast<float>(position) / static_cast<float>(total);
            row->setText(ProgressColumn, LocaleNumber(100.0f * fraction) + QLatin1Char('%'));
        }
        row->setText(BytesColumn, QStringLiteral("%1/%2").arg(position).arg(total));
    }
    const RunFigures& figures = state.figures;
    // With files at once the bar holds every running file.
    if (position < total) {
        const uint64_t filesTotal = figures.RunningTotal();
        parts_.currentBar.setRange(0, RunFigures::BarValue(filesTotal, filesTotal));
        parts_.currentBar.setValue(RunFigures::BarValue(figures.RunningPosition(), filesTotal));
    }
    Position(figures);
    const float overall = figures.Fraction();

    // PCM bytes per millisecond, over the whole run so far
    const float speed = figures.Speed(state.elapsedMs);
    parts_.speed.setText(texts_.speed + QStringLiteral(": ") + LocaleNumber(speed * 1000.0f / 1024.0f) +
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
    parts_.estimate.setText(texts_.estimatedTime + QStringLiteral(": ") + estimate);
    KeepLabelsReadable();

    const QString percent = LocaleNumber(100.0f * overall) + QLatin1Char('%');
    parts_.window.setWindowTitle(CaptionText() + QLatin1Char(' ') + percent + QLatin1Char(' ') + texts_.done);
    parts_.setApplicationTitle(QStringLiteral("ZOTA ") + percent + QLatin1Char(' ') + texts_.done);
}

void RunPainter::Elapsed(int64_t elapsedMs)
{
    // Beyond a day the time of day wraps, as the clock form has it.
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(elapsedMs % 86400000));
    parts_.elapsed.setText(texts_.elapsedTime + QStringLiteral(": ") + TimeOfDay(time));
    KeepLabelsReadable();
}

void RunPainter::Ended(const RunCounts& counts, int64_t elapsedMs)
{
    parts_.summary.RunEnded(counts, elapsedMs);
    parts_.statisticsPanel.hide();
}

void RunPainter::CaptionsReset()
{
    parts_.window.setWindowTitle(CaptionText());
    QCoreApplication::processEvents();
    parts_.setApplicationTitle(QStringLiteral("ZOTA"));
}

// The band bar is the window's menu widget, whose width the window's own
// minimum leaves out: a narrow window squeezed the status labels into one
// another.
void RunPainter::KeepLabelsReadable()
{
    for (QLabel* label : {&parts_.speed, &parts_.estimate, &parts_.elapsed})
        label->setMinimumWidth(std::max(StatusLabelWidth, label->sizeHint().width()));
    QMainWindow& window = parts_.window;
    const int least = std::max(window.layout()->totalMinimumSize().width(),
                               parts_.statusPanel.layout()->totalMinimumSize().width());
    if (window.minimumWidth() != least)
        window.setMinimumWidth(least);
}
