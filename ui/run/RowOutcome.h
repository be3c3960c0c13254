// What a run made of one row: the outcome in its Progress column with the full
// reason as its tooltip, and the mark that lets the next run pass over a row
// whose MP3 is complete and whose settings and source are unchanged.
#pragma once

#include "encoder/run/EncodeFile.h"
#include "encoder/EncoderConfig.h"

#include <QByteArray>
#include <QString>

class QTreeWidgetItem;

struct OutcomeWords {
    QString failed = QStringLiteral("failed: %1");
    QString stopped = QStringLiteral("stopped");
    QString notStarted = QStringLiteral("not started: the run was stopped");
    QString verified = QStringLiteral("verified");
    QString skipped = QStringLiteral("skipped: the MP3 exists");
};

// What a row shows beyond the designed window: Failed and Stopped texts
// (Options > Show outcomes), and "verified" (Options > Verify each MP3).
struct OutcomeShown {
    bool text = false;
    bool verified = false;
};

// The failure in a few words: the verdict's reason without the source's path
// in front and with the output's path called "output".
QString ShortReason(const QString& reason, const QString& source, const QString& output);

// The Progress, Bytes and BPS cells' tooltip is the full reason (for
// Complete, the tags left out, if any); the name and path cells keep their paths. With
// shown.text, Failed and Stopped also replace the progress text; with
// shown.verified, a verified MP3's row and tooltip say so.
void ShowOutcome(QTreeWidgetItem& row, const EncodeVerdict& verdict, const QString& source,
                 const QString& output, const OutcomeWords& words, OutcomeShown shown);
// A row the stop left before its turn.
void ShowNotStarted(QTreeWidgetItem& row, const OutcomeWords& words, bool showText);
// A row passed over because its MP3 exists (Existing: Skip); the tooltip names it.
void ShowSkipped(QTreeWidgetItem& row, const QString& output, const OutcomeWords& words);
// A new run's start: no outcome, no tooltip, no mark.
void ClearOutcome(QTreeWidgetItem& row);

// What a complete row was made from: source (path, size, time), output and
// settings. Empty when the source or the output is missing.
QByteArray CompletionMark(const QString& source, const QString& output, const TEncoderConfig& config);
void MarkCompleted(QTreeWidgetItem& row, const QByteArray& mark);
// True when the row was marked complete with this very mark.
bool StillCompleted(const QTreeWidgetItem& row, const QByteArray& mark);
