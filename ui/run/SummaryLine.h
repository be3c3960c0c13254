// The line at the bottom of the window that sums up the last run ("12
// encoded, 1 failed, 2 stopped in 0:42") until the next one starts. The
// failure count opens the exception log's lines of that run.
#pragma once

#include "encoder/run/RunCounts.h"

#include <QStatusBar>
#include <QString>

#include <cstdint>

class QLabel;
class QPlainTextEdit;

struct SummaryWords {
    QString summary = QStringLiteral("%1 encoded, %2 failed, %3 stopped in %4");
    QString nothingToDo = QStringLiteral("Every file in the list is already encoded");
    QString logTitle = QStringLiteral("Failures of the last run");
    // After the counts when the run verified any MP3.
    QString verified = QStringLiteral("%1 verified");
    // After the summary when Existing MP3 = Skip passed rows over.
    QString skipped = QStringLiteral("(%1 skipped: the MP3 exists)");
};

class SummaryLine final : public QStatusBar {
public:
    explicit SummaryLine(QWidget* parent);

    void SetWords(const SummaryWords& words) { words_ = words; }
    // A run starts: the line goes, the log's end is noted.
    void RunStarted();
    void RunEnded(const RunCounts& counts, int64_t elapsedMs);
    void NothingToDo();

    QString Text() const;
    // The log's lines written since the run started.
    QString RunLogLines() const;
    // What a click on the failure count does.
    void ShowRunLog();

    // "0:42", "1:02:03".
    static QString Duration(int64_t elapsedMs);

private:
    void Show(const QString& richText);

    QLabel* text_;
    QPlainTextEdit* log_ = nullptr; // made on the first click
    SummaryWords words_;
    int64_t logStart_ = 0;
};
