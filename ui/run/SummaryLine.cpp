/*
 * Sums up a finished run in one status line and opens the log lines written since that run began.
 * The log's size is noted at the start, so RunStarted has to come before the run's first log
 * entry. The end of the run turns the counts into rich text, whose failure link reads the log from
 * the noted size on.
 */
#include "run/SummaryLine.h"

#include "support/Debug.h"
#include "i18n/TranslatableTexts.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>

#include <algorithm>

SummaryLine::SummaryLine(QWidget* parent) : QStatusBar(parent), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("SummaryLine"));
    setSizeGripEnabled(false);
    text_->setObjectName(QStringLiteral("RunSummary"));
    // Composed from the language file's variables, not a caption of its own.
    text_->setProperty(kFixedTextProperty, true);
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(text_, &QLabel::linkActivated, this, [this] { ShowRunLog(); });
    addWidget(text_, 1);
    hide();
}

void SummaryLine::RunStarted()
{
    hide();
    text_->clear();
    QFile log(QString::fromStdString(LogFilePath()));
    // A log that does not exist yet counts as empty: reading then begins at byte 0.
    logStart_ = log.exists() ? log.size() : 0;
}

void SummaryLine::RunEnded(const RunCounts& counts, int64_t elapsedMs)
{
    const QString failed = counts.failed > 0
                               ? QStringLiteral("<a href=\"log\">%1</a>").arg(counts.failed)
                               : QString::number(counts.failed);
    // Escaped before the values go in, so markup in a translation shows as text while the failure
    // link still works. Each arg fills the lowest place left, so the calls must follow %1 to %4.
    QString text = words_.summary.toHtmlEscaped()
                       .arg(counts.encoded)
                       .arg(failed)
                       .arg(counts.stopped)
                       .arg(Duration(elapsedMs));
    if (counts.verified > 0)
        text += QStringLiteral("; ") + words_.verified.toHtmlEscaped().arg(counts.verified);
    if (counts.skipped > 0)
        text += QLatin1Char(' ') + words_.skipped.toHtmlEscaped().arg(counts.skipped);
    Show(text);
}

void SummaryLine::NothingToDo()
{
    Show(words_.nothingToDo.toHtmlEscaped());
}

void SummaryLine::Show(const QString& richText)
{
    text_->setText(richText);
    show();
}

QString SummaryLine::Text() const
{
    return QTextDocumentFragment::fromHtml(text_->text()).toPlainText();
}

QString SummaryLine::RunLogLines() const
{
    QFile log(QString::fromStdString(LogFilePath()));
    // A log shorter than the noted size no longer matches the offset, so it gives no lines.
    if (!log.open(QIODevice::ReadOnly) || log.size() < logStart_)
        return {};
    log.seek(logStart_);
    return QString::fromUtf8(log.readAll());
}

void SummaryLine::ShowRunLog()
{
    if (!log_) {
        log_ = new QPlainTextEdit(this);
        log_->setObjectName(QStringLiteral("RunLog"));
        log_->setWindowFlag(Qt::Window);
        log_->setReadOnly(true);
        log_->setProperty(kFixedTextProperty, true);
        log_->resize(640, 360);
    }
    log_->setWindowTitle(words_.logTitle);
    // Read again on each click, so a reused window also gets later lines.
    log_->setPlainText(RunLogLines());
    log_->show();
    log_->raise();
}

QString SummaryLine::Duration(int64_t elapsedMs)
{
    // Negative times count as 0 and part seconds are dropped: 3723900 ms is 3723 s, giving 1, 62 %
    // 60 = 2 and 3, so "1:02:03".
    const int64_t seconds = std::max<int64_t>(elapsedMs, 0) / 1000;
    const int64_t h = seconds / 3600;
    const int64_t m = seconds / 60 % 60;
    const int64_t s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}
