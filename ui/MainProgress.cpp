// The run as the window follows it: the session's signals to the painter, the
// actions taken and given back, the clock, and what the end of an automatic
// run or waiting paths ask for.
#include "ui/Main.h"

#include <QAction>
#include <QTimer>

void TZOTAMain::ConnectSession()
{
    connect(session_, &RunSession::RunPrepared, this, [this] { painter_->Prepared(session_->State().figures); });
    connect(session_, &RunSession::PositionReset, this, [this] { painter_->Position(session_->State().figures); });
    connect(session_, &RunSession::NothingToDo, this, [this] { painter_->NothingToDo(); });
    // Outcomes on: texts on the rows, completed rows passed over, no question after a failed file.
    connect(rowOutcomes_, &QAction::toggled, session_, &RunSession::SetShowOutcomes);
    session_->SetShowOutcomes(rowOutcomes_->isChecked());
    connect(session_, &RunSession::RunStarted, this, &TZOTAMain::ShowRunStart);
    connect(session_, &RunSession::ProgressReported, this, &TZOTAMain::ShowRunProgress);
    connect(session_, &RunSession::ProgressReported, this, [this] { ReportRunProgressToDesktop(); });
    connect(session_, &RunSession::RunEnded, this, &TZOTAMain::ShowRunEnd);
}

void TZOTAMain::ShowRunStart(bool multipleFiles)
{
    painter_->Started(multipleFiles);
    DisableActions();
    painter_->KeepLabelsReadable();
    Timer->start();
}

void TZOTAMain::ShowRunProgress(int itemIndex, int64_t position, int64_t total)
{
    JobItem* row = session_->RunItem(itemIndex);
    painter_->Progress(row, position, total, session_->State());
}

void TZOTAMain::ShowRunEnd(const RunCounts& counts, int64_t elapsedMs)
{
    Timer->stop();
    painter_->Ended(counts, elapsedMs);
    ReportRunEndToDesktop(elapsedMs);
    EnableActions();
    painter_->CaptionsReset();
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
    painter_->Elapsed(session_->ElapsedMs());
}
