/*
 * Writes a file's result into its row and keeps a hash on the row that tells a later run whether
 * the same work is already done. Showing an outcome or a skip drops the stored hash, so a caller
 * marks a row complete only after showing its outcome. The hash covers the MP3's own size and
 * time, so it is taken once the file is final.
 */
#include "run/RowOutcome.h"

#include "ui/JobItem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QTreeWidgetItem>

namespace {

// Where the row keeps its completion mark.
constexpr int MarkRole = Qt::UserRole + 1;

// The name and path cells keep their paths as tooltips.
void SetRowTip(QTreeWidgetItem& row, const QString& tip)
{
    for (const int column : {ProgressColumn, BytesColumn, BPSColumn})
        row.setToolTip(column, tip);
}

} // namespace

QString ShortReason(const QString& reason, const QString& source, const QString& output)
{
    // For source a.wav and output b.mp3, "a.wav: b.mp3: disk full" becomes "b.mp3: disk full",
    // then "output: disk full". The source goes first because the output is recognised only at the
    // front.
    QString text = reason;
    const QString prefix = source + QStringLiteral(": ");
    if (!source.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    // Every text starts with an empty string, so without the check an empty output path would put
    // "output" before the reason.
    if (!output.isEmpty() && text.startsWith(output))
        text.replace(0, output.size(), QStringLiteral("output"));
    return text;
}

void ShowOutcome(QTreeWidgetItem& row, const EncodeVerdict& verdict, const QString& source,
                 const QString& output, const OutcomeWords& words, OutcomeShown shown)
{
    const bool showText = shown.text;
    const QString reason = QString::fromStdString(verdict.reason);
    // Dropped for every result, so a row that fails now can't keep the mark of an earlier success.
    row.setData(NameColumn, MarkRole, QVariant());
    switch (verdict.result) {
    case EncodeResult::Complete:
        // Tags left out: the row says what, though the MP3 is complete.
        if (shown.verified && verdict.verified) {
            row.setText(ProgressColumn, words.verified);
            SetRowTip(row, verdict.warning.empty()
                               ? words.verified
                               : words.verified + QStringLiteral("; ") + QString::fromStdString(verdict.warning));
            return;
        }
        // An empty warning clears the tooltip; the progress text stays as the run left it.
        SetRowTip(row, QString::fromStdString(verdict.warning));
        return;
    case EncodeResult::Failed:
        // Without the text the cell keeps its last progress, and only the tooltip tells of the
        // failure.
        if (showText)
            row.setText(ProgressColumn, words.failed.arg(ShortReason(reason, source, output)));
        SetRowTip(row, reason);
        return;
    case EncodeResult::Stopped:
        if (showText)
            row.setText(ProgressColumn, words.stopped);
        SetRowTip(row, reason.isEmpty() ? words.stopped : words.stopped + QStringLiteral(": ") + reason);
        return;
    }
}

void ShowSkipped(QTreeWidgetItem& row, const QString& output, const OutcomeWords& words)
{
    row.setData(NameColumn, MarkRole, QVariant());
    row.setText(ProgressColumn, words.skipped);
    SetRowTip(row, words.skipped + QStringLiteral(": ") + output);
}

void ShowNotStarted(QTreeWidgetItem& row, const OutcomeWords& words, bool showText)
{
    if (showText)
        row.setText(ProgressColumn, words.stopped);
    SetRowTip(row, words.notStarted);
}

void ClearOutcome(QTreeWidgetItem& row)
{
    SetRowTip(row, QString());
    row.setData(NameColumn, MarkRole, QVariant());
}

QByteArray CompletionMark(const QString& source, const QString& output, const TEncoderConfig& config)
{
    const QFileInfo in(source);
    const QFileInfo out(output);
    // The empty result matches no stored mark, so such a row is not passed over.
    if (!in.exists() || !out.exists() || out.isDir())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(in.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(in.size()));
    hash.addData(QByteArray::number(in.lastModified().toMSecsSinceEpoch()));
    hash.addData(out.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(out.size()));
    hash.addData(QByteArray::number(out.lastModified().toMSecsSinceEpoch()));
    // The settings count byte by byte, so a change to any field gives another mark.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&config), sizeof config));
    return hash.result();
}

void MarkCompleted(QTreeWidgetItem& row, const QByteArray& mark)
{
    // An empty mark is stored as no value, which removes an earlier one.
    row.setData(NameColumn, MarkRole, mark.isEmpty() ? QVariant() : QVariant(mark));
}

bool StillCompleted(const QTreeWidgetItem& row, const QByteArray& mark)
{
    const QVariant stored = row.data(NameColumn, MarkRole);
    // A row without a mark reads as an empty array, which would equal an empty mark; both checks
    // keep that from counting as complete.
    return !mark.isEmpty() && stored.isValid() && stored.toByteArray() == mark;
}
