#include "add/FolderScan.h"

#include "add/SheetRows.h"

#include "encoder/source/AudioFormats.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/source/FolderWalk.h"
#include "ui/JobItem.h"
#include "ui/JobList.h"
#include "encoder/source/Readers.h"
#include "encoder/source/SourceFacts.h"
#include "encoder/wma/WmaReader.h"
#include "ui/UpdateBracket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>


namespace {

// Rows between two looks at the event queue while a scan adds its rows.
constexpr int AddRowsPerBreak = 128;
// Longest stretch without a look at the event queue during a scan.
constexpr qint64 ScanBreakMs = 15;

} // namespace

FolderScan::FolderScan(QWidget& window, JobList& jobs, QLabel& title)
    : QObject(&window), window_(window), jobs_(jobs), title_(title)
{
}

void FolderScan::ScanAndAdd(const QString& folder, const Choice& choice)
{
    // Events are processed during the scan: a second scan waits for none, it is refused.
    if (scanning_)
        return;
    const QPointer<FolderScan> self(this);
    const QPointer<QLabel> title(&title_);
    const QString caption = title_.text();
    scanning_ = true;
    struct ScanEnd {
        QPointer<FolderScan> scan;
        QPointer<QLabel> title;
        QString caption;
        ~ScanEnd()
        {
            if (title)
                title->setText(caption);
            if (!scan)
                return;
            scan->scanning_ = false;
            emit scan->Ended();
        }
    } end{self, title, caption};

    title_.setText(choice.scanningText);
    // Cue sheets in either: a WAV beside its sheet is an album's image.
    std::vector<std::string> patterns =
        choice.allFormats ? AudioPatterns() : std::vector<std::string>{"*.wav", "*.wma", "*.cue", "*.CUE"};
    if (!choice.wmaSupported)
        std::erase_if(patterns, [](const std::string& p) { return ReaderByName(p) == &WmaReader(); });

    QElapsedTimer sinceBreak;
    sinceBreak.start();
    // The window may be closed, or even destroyed, while events are processed.
    const auto pause = [&](bool now) {
        if (now || sinceBreak.elapsed() >= ScanBreakMs) {
            QCoreApplication::processEvents();
            sinceBreak.restart();
        }
        return !self.isNull() && window_.isVisible();
    };

    QStringList found;
    const bool complete = ScanFolder(folder, patterns, found, true, [&](qsizetype count) {
        if (count > 0)
            title_.setText(choice.scanningText + QStringLiteral(": ") + QString::number(count));
        return pause(count > 0);
    });
    if (!complete)
        return;

    found = RowSources(found);
    const UpdateBracket bracket(&jobs_);
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString& path = found[i];
        if (jobs_.IsListed(path))
            continue;
        // Every path found matches a pattern of a kind the program reads.
        jobs_.AddJob(path, DescribeSource(LocalPath(path), SourceDetail::WithSize));
        if (!pause(i % AddRowsPerBreak == 0))
            return;
    }
}
