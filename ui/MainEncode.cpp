// Encode control: building a run from the job list, stopping it, the
// delete-source option, the "Disabledable" actions and the automatic encode.
#include "Main.h"

#include "Debug.h"
#include "EncodeFile.h"
#include "Exception.h"
#include "FilesAtOnceMenu.h"
#include "GuiQuestion.h"
#include "JobItem.h"
#include "ParallelRun.h"
#include "Settings.h"
#include "SourceFacts.h"
#include "ThreadBudget.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QProgressBar>
#include <QSplitter>
#include <QTreeWidget>

namespace {

// The worker's view of the window. The window keeps the option DeleteSource
// as a field, so it cannot take the view's method of that name itself.
class TMainRunView final : public EncodeRunView {
public:
    explicit TMainRunView(TZOTAMain& main) : main_(main) {}

    void SyncStart(bool multipleFiles) override { main_.SyncStart(multipleFiles); }
    TEncoderConfig ItemConfig(int itemIndex) override { return main_.ItemConfig(itemIndex); }
    OutputPlan ItemPlan(int itemIndex) override { return main_.ItemPlan(itemIndex); }
    void SyncProgress(int itemIndex, int64_t position, int64_t total,
                      int64_t& lastPosition) override
    {
        main_.SyncProgress(itemIndex, position, total, lastPosition);
    }
    void SyncOutcome(int itemIndex, const EncodeVerdict& verdict) override
    {
        main_.SyncOutcome(itemIndex, verdict);
    }
    void SyncDone() override { main_.SyncDone(); }
    bool DeleteSource() const override { return main_.DeleteSource; }
    bool AskAfterFailedFile() const override { return main_.AskAfterFailedFile(); }

private:
    TZOTAMain& main_;
};

QString SourcePathOf(const QTreeWidgetItem& item)
{
    QString path = item.text(PathColumn);
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + item.text(NameColumn);
}

bool SourceExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// CR, LF and CR LF end a line; a final break adds no line.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// The PCM bytes a source is expected to deliver; 0 and the report's text
// when it cannot be opened. A WMA the reader refuses is such a source too: it
// stays queued and its turn fails it, the other files are encoded.
uint64_t ExpectedPcmBytes(const QString& source, bool wmaSupported, std::string& failure)
{
    const std::string path = source.toStdString();
    std::string reason;
    try {
        const SourceDescription description = DescribeSource(path, wmaSupported, SourceDetail::WithSize);
        if (description.facts)
            return description.facts->pcmBytes;
        reason = description.reason;
    } catch (const EOleSysError& e) {
        reason = e.what();
    }
    failure = "EncodeExecuteAction: " + path + ": " + reason;
    return 0;
}

} // namespace

// AddFilesExecute is in AddFiles.cpp, EncoderOptionsExecute and Properties1Click in
// SettingsDialogRun.cpp.

void TZOTAMain::EncodeActionExecute()
{
    // The action is disabled only once the worker's first step has run: a
    // second start before that would set two workers on the same lists.
    if (EncodeThread.load())
        return;
    EncodeItemIndex = 0;
    TotalBytes = 0;
    runFigures_.Start(0);
    ShowRunPosition();
    SourceFiles.clear();
    OutputFiles.clear();
    runItems_.clear();
    runPlans_.clear();

    summary_->RunStarted();
    runCounts_ = {};
    int passedOver = 0;
    for (int i = 0; i < ListView1->JobCount(); ++i) {
        TJobItem* item = ListView1->JobAt(i);
        while (item && !SourceExists(SourcePathOf(*item))) {
            ListView1->ListView1Deletion(*item);
            delete item;
            item = ListView1->JobAt(i);
        }
        if (!item)
            break;
        bool isNumber = false;
        const int rate = item->text(BPSColumn).toInt(&isNumber, 10);
        if (TEncoderConfig* config = item->Config())
            config->dwSampleRate = isNumber ? static_cast<uint32_t>(rate) : 44100u;
        const QString source = SourcePathOf(*item);
        // A complete MP3 of the same source and settings is not made again.
        if (rowOutcomes_->isChecked() && item->Config() &&
            StillCompleted(*item, CompletionMark(source, item->text(ResultPathColumn), *item->Config()))) {
            ++passedOver;
            continue;
        }
        item->setText(ProgressColumn, QStringLiteral("0%"));
        item->setText(BytesColumn, QString());
        ClearOutcome(*item);
        SourceFiles.append(source);
        OutputFiles.append(item->text(ResultPathColumn));
        runItems_.emplace_back(ListView1->model()->index(i, 0));
        std::string failure;
        TotalBytes += ExpectedPcmBytes(source, WmaSupported, failure);
        if (!failure.empty())
            ReportFileFailure(failure);
    }
    runSettled_.assign(runItems_.size(), false);
    if (runItems_.empty() && passedOver > 0) {
        summary_->NothingToDo();
        return;
    }
    runFigures_.Start(TotalBytes);
    ShowRunPosition();
    std::vector<std::string> sources, outputs;
    for (qsizetype i = 0; i < SourceFiles.size(); ++i) {
        sources.push_back(SourceFiles.at(i).toStdString());
        outputs.push_back(OutputFiles.at(i).toStdString());
    }
    runPlans_ = PlanOutputs(sources, outputs);

    StartWorkers();
}

void TZOTAMain::StartWorkers()
{
    if (!runView_)
        runView_ = std::make_unique<TMainRunView>(*this);
    // One budget for the run: whole files first, the cores left over split the last ones.
    const auto budget = std::make_shared<ThreadBudget>(
        ThreadBudget::Cores(), unsigned(filesAtOnce_->Value()), Settings::SplitEncodeOn());
    if (filesAtOnce_->Value() > 1) {
        auto* run = new ParallelRun(*runView_, this, SourceFiles, OutputFiles,
                                    filesAtOnce_->Value(), WorkerQuestionTurn(), budget);
        // Owned by the window until the run has ended, then freed by itself.
        run->setParent(this);
        EncodeThread = run;
        run->Start();
        return;
    }
    auto* thread = new TEncodeRunThread(*runView_, this, SourceFiles, OutputFiles);
    // Owned by the window until the run has ended, then freed by itself.
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    EncodeThread = thread;
    thread->SetBudget(budget);
    thread->start();
}

void TZOTAMain::SyncOutcome(int itemIndex, const EncodeVerdict& verdict)
{
    if (itemIndex >= 0 && static_cast<size_t>(itemIndex) < runSettled_.size())
        runSettled_[static_cast<size_t>(itemIndex)] = true;
    runFigures_.FileEnded(itemIndex);
    switch (verdict.result) {
    case EncodeResult::Complete: ++runCounts_.encoded; break;
    case EncodeResult::Failed: ++runCounts_.failed; break;
    case EncodeResult::Stopped: ++runCounts_.stopped; break;
    }
    TJobItem* item = RunItem(itemIndex);
    if (!item)
        return;
    const QString source = SourcePathOf(*item);
    const QString output = item->text(ResultPathColumn);
    const bool showText = rowOutcomes_->isChecked();
    ShowOutcome(*item, verdict, source, output, outcomeWords_, showText);
    if (showText && verdict.result == EncodeResult::Complete && item->Config())
        MarkCompleted(*item, CompletionMark(source, output, *item->Config()));
}

// The rows a stop left before their turn, and the run's summary line.
void TZOTAMain::SettleRun()
{
    for (size_t position = 0; position < runSettled_.size(); ++position) {
        if (runSettled_[position])
            continue;
        ++runCounts_.stopped;
        if (TJobItem* item = RunItem(static_cast<int>(position)))
            ShowNotStarted(*item, outcomeWords_, rowOutcomes_->isChecked());
    }
    runSettled_.clear();
    summary_->RunEnded(runCounts_, runClock_.ElapsedMs());
}

bool TZOTAMain::AskAfterFailedFile() const
{
    // With outcomes on, the row and the summary line say it.
    return !rowOutcomes_->isChecked();
}

void TZOTAMain::ReportFileFailure(const std::string& text) const
{
    if (AskAfterFailedFile())
        ReportError(text);
    else
        LogFailure(text);
}

void TZOTAMain::StopEncodingExecute()
{
    if (EncodeRun* run = EncodeThread.load())
        run->Terminate();
}

void TZOTAMain::DeleteSourceActionExecute()
{
    // The action flips its own check mark; the option follows it.
    DeleteSource = DeleteSourceAction->isChecked();
}

void TZOTAMain::ToggleDirPanelExecute()
{
    DirPanel->setVisible(ToggleDirPanel->isChecked());
}

void TZOTAMain::DisableActions()
{
    for (QAction* action : actionList_) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(false);
    }
    StopEncoding->setEnabled(true);
}

void TZOTAMain::EnableActions()
{
    for (QAction* action : actionList_) {
        if (action->property("category").toString() == QLatin1String(DisabledableCategory))
            action->setEnabled(true);
    }
    StopEncoding->setEnabled(false);
}

void TZOTAMain::AutoEncode()
{
    const QString text = qEnvironmentVariable("ZOTA_AUTOENCODE_FILES");
    if (text.isEmpty())
        return;
    for (const QString& line : SplitLines(text)) {
        const std::string path = line.toStdString();
        uint32_t rate = 0;
        // A source that cannot be read (a WMA the reader refuses) gets no
        // rate; the encode start meets it again and reports it by name.
        try {
            const SourceDescription source = DescribeSource(path, WmaSupported && SourceExists(line));
            rate = source.facts ? source.facts->sampleRate : 0;
        } catch (const std::exception&) {
        }
        ListView1->AddJob(line, QString::number(rate));
    }
    try {
        EncodeActionExecute();
    } catch (...) {
        // No run to end it: the window that closes itself afterwards closes now.
        autoRunFailed_ = true;
        if (QuitAfterAutoEncode)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        throw;
    }
    if (!EncodeThread.load()) {
        // Nothing to run: no end of a run closes the window.
        if (QuitAfterAutoEncode)
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    autoRun_ = true;
}
