#include "run/RunSession.h"

#include "support/Debug.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/source/CueAlbum.h"
#include "ui/GuiQuestion.h"
#include "ui/JobItem.h"
#include "ui/JobList.h"
#include "encoder/run/ThreadBudget.h"
#include "run/ParallelRun.h"

#include <QFileInfo>

namespace {

// A cue sheet's track is there while its sheet is.
bool SourceExists(const QString& path)
{
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(FileOfSource(LocalPath(path)))));
    return info.exists() && !info.isDir();
}

// A source that cannot be described stays queued and its turn fails it (a
// WMA the reader refuses is such a source too); the other files are encoded.
std::string DescriptionFailure(const PlannedFile& file)
{
    if (file.description.facts)
        return {};
    return "EncodeExecuteAction: " + file.source + ": " + file.description.reason;
}

} // namespace

RunSession::RunSession(JobList& jobs, const TEncoderConfig& defaultConfig, QObject* parent)
    : QObject(parent), jobs_(jobs), defaultConfig_(defaultConfig)
{
}

RunSession::~RunSession()
{
    Shutdown();
    // The workers read the hooks under the lock: their last read is ordered before this.
    TakeFileHooks();
}

void RunSession::Start(const Choices& choices)
{
    // A second start before the worker's first step would set two workers
    // on the same lists.
    if (IsRunning())
        return;
    EncodeItemIndex = 0;
    totalBytes_ = 0;
    const BatchRun::Options options = RunOptions(choices);
    // A run of its own: a worker of the last one may still be ending, and its
    // stop (as it goes) must not reach this one. The clock stays.
    run_ = std::make_shared<BatchRun>(run_->Clock());
    run_->Begin(options, 0, 0);
    sourceFiles_.clear();
    outputFiles_.clear();
    runItems_.clear();
    runPlan_ = BatchPlan(RunTemplate());
    emit RunPrepared();

    // Rows whose source is gone since it was listed leave the list.
    jobs_.DeleteJobsWhere([](const JobItem& item) { return !SourceExists(item.Source()); });
    int passedOver = 0;
    for (int i = 0; i < jobs_.JobCount(); ++i) {
        JobItem* item = jobs_.JobAt(i);
        if (hooks_.takes && !hooks_.takes(*item))
            continue;
        bool isNumber = false;
        const int rate = item->text(BPSColumn).toInt(&isNumber, 10);
        if (TEncoderConfig* config = item->Config())
            config->dwSampleRate = isNumber ? static_cast<uint32_t>(rate) : 44100u;
        const QString source = item->Source();
        // A complete MP3 of the same source and settings is not made again.
        if (!hooks_.takes && showOutcomes_ && item->Config() &&
            StillCompleted(*item, CompletionMark(source, item->Output(), *item->Config()))) {
            ++passedOver;
            continue;
        }
        item->setText(ProgressColumn, QStringLiteral("0%"));
        item->setText(BytesColumn, QString());
        ClearOutcome(*item);
        sourceFiles_.append(source);
        outputFiles_.append(item->Output());
        runItems_.emplace_back(jobs_.model()->index(i, 0));
        // Probed here for a row added without.
        const PlannedFile& planned =
            runPlan_.Add(source.toStdString(), item->Output().toStdString(),
                         item->Config() ? *item->Config() : defaultConfig_, item->Probed());
        if (!item->Probed() && planned.descriptionKept)
            item->SetProbed(planned.description);
        if (const std::string failure = DescriptionFailure(planned); !failure.empty())
            ReportFileFailure(failure);
    }
    totalBytes_ = runPlan_.ExpectedPcm();
    TakeSheets();
    runSettled_.assign(runItems_.size(), false);
    if (runItems_.empty() && passedOver > 0) {
        emit NothingToDo();
        return;
    }
    if (runItems_.empty() && hooks_.done) {
        TakeFileHooks().done();
        return;
    }
    run_->Begin(options, runItems_.size(), totalBytes_);
    emit PositionReset();
    runPlan_.PlanOutputs();
    SweepOutputFolders(runPlan_.Outputs());
    StartWorkers(choices);
}

BatchRun::Options RunSession::RunOptions(const Choices& choices) const
{
    // One budget for the run: whole files first, the cores left over split the last ones.
    BatchRun::Options options;
    options.threads = ThreadBudget::Cores();
    options.filesAtOnce = unsigned(std::max(1, choices.filesAtOnce));
    options.split = choices.splitEncode;
    // As designed, an error raised while one file at a time is encoded ends
    // the run; side by side, it fails its file and the others go on.
    options.policy = choices.filesAtOnce > 1 ? FailurePolicy::FileFails : FailurePolicy::RunEnds;
    return options;
}

void RunSession::StartWorkers(const Choices& choices)
{
    if (choices.filesAtOnce > 1) {
        auto* run = new ParallelRun(*this, this, sourceFiles_, outputFiles_, choices.filesAtOnce,
                                    WorkerQuestionTurn(), run_);
        // Owned by the session until the run has ended, then freed by itself.
        run->setParent(this);
        worker_ = run;
        run->Start();
        return;
    }
    auto* thread = new EncodeRunThread(*this, this, sourceFiles_, outputFiles_);
    // Owned by the session until the run has ended, then freed by itself.
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Its run is set before any thread can see the worker and stop it.
    thread->SetRun(run_);
    worker_ = thread;
    thread->start();
}

void RunSession::Terminate()
{
    if (EncodeRun* worker = worker_.load())
        worker->Terminate();
}

void RunSession::Shutdown()
{
    // The worker borrows the lists and the job items: it must be gone first.
    if (EncodeRun* worker = worker_.load()) {
        worker->Terminate();
        ReleaseWaitingQuestions();
        worker->WaitForEnd();
        worker_ = nullptr;
    }
    sourceFiles_.clear();
    outputFiles_.clear();
}

void RunSession::SetTotalBytes(uint64_t totalBytes)
{
    totalBytes_ = totalBytes;
    run_->SetExpectedPcm(totalBytes);
}

JobItem* RunSession::RunItem(int itemIndex) const
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= runItems_.size())
        return nullptr;
    const QPersistentModelIndex& index = runItems_[static_cast<size_t>(itemIndex)];
    return index.isValid() ? jobs_.JobAt(index.row()) : nullptr;
}

EncodeJob RunSession::RunTemplate() const
{
    EncodeJob job;
    job.deleteSource = deleteSource_;
    job.replayGain = replayGain_;
    job.verify = verify_;
    // Start goes over the output folders once, before the first file.
    job.abandonedSwept = true;
    return job;
}

EncodeJob RunSession::ItemJob(int itemIndex)
{
    const bool planned = itemIndex >= 0 && static_cast<size_t>(itemIndex) < runPlan_.Files().size();
    EncodeJob job = planned ? BatchPlan::JobOf(RunTemplate(), runPlan_.Files()[size_t(itemIndex)])
                            : RunTemplate();
    const JobItem* item = RunItem(itemIndex);
    job.config = item && item->Config() ? *item->Config() : defaultConfig_;
    if (hooks_.fit)
        hooks_.fit(job);
    return job;
}

void RunSession::SyncStart(bool multipleFiles)
{
    run_->StartClock();
    emit RunStarted(multipleFiles);
}

void RunSession::SyncProgress(int itemIndex, int64_t position, int64_t total)
{
    emit ProgressReported(itemIndex, position, total);
}

void RunSession::TakeSheets()
{
    sheets_.reset();
    if (!deleteSource_)
        return;
    std::vector<std::string> sheets;
    for (const PlannedFile& file : runPlan_.Files())
        if (IsCueTrack(file.source) &&
            std::find(sheets.begin(), sheets.end(), FileOfSource(file.source)) == sheets.end())
            sheets.push_back(FileOfSource(file.source));
    if (!sheets.empty())
        sheets_.emplace(ReadSheetsAmong(sheets, false).sheets);
}

void RunSession::SyncOutcome(int itemIndex, const EncodeVerdict& verdict)
{
    if (itemIndex >= 0 && static_cast<size_t>(itemIndex) < runSettled_.size())
        runSettled_[static_cast<size_t>(itemIndex)] = true;
    if (sheets_ && itemIndex >= 0 && static_cast<size_t>(itemIndex) < runPlan_.Files().size())
        if (const std::string kept = sheets_->Ended(runPlan_.Files()[size_t(itemIndex)].source, verdict); !kept.empty())
            LogWarning(kept);
    // Also for a row deleted meanwhile: the file's end is recorded all the same.
    if (hooks_.told && itemIndex >= 0 && static_cast<size_t>(itemIndex) < runPlan_.Files().size())
        hooks_.told(runPlan_.Files()[size_t(itemIndex)].source, verdict);
    JobItem* item = RunItem(itemIndex);
    if (!item)
        return;
    const QString source = item->Source();
    const QString output = item->Output();
    ShowOutcome(*item, verdict, source, output, outcomeWords_, {showOutcomes_, verify_});
    if (showOutcomes_ && verdict.result == EncodeResult::Complete && item->Config())
        MarkCompleted(*item, CompletionMark(source, output, *item->Config()));
}

std::string RunSession::PrepareItem(int /*itemIndex*/, const std::string& source)
{
    std::function<std::string(const std::string&)> prepare;
    {
        const std::lock_guard lock(hooksMutex_);
        prepare = hooks_.prepare;
    }
    return prepare ? prepare(source) : std::string();
}

void RunSession::SetFileHooks(FileHooks hooks)
{
    const std::lock_guard lock(hooksMutex_);
    hooks_ = std::move(hooks);
}

RunSession::FileHooks RunSession::TakeFileHooks()
{
    const std::lock_guard lock(hooksMutex_);
    return std::exchange(hooks_, {});
}
void RunSession::SyncDone()
{
    const RunCounts counts = SettleRun();
    worker_ = nullptr;
    FileHooks hooks = TakeFileHooks();
    emit RunEnded(counts, run_->ElapsedMs());
    if (hooks.done)
        hooks.done();
}

// The rows a stop left before their turn, and the run's counts.
RunCounts RunSession::SettleRun()
{
    const BatchState state = run_->State();
    RunCounts counts = state.counts;
    for (size_t position = 0; position < runSettled_.size(); ++position) {
        if (runSettled_[position])
            continue;
        ++counts.stopped;
        if (JobItem* item = RunItem(static_cast<int>(position)))
            ShowNotStarted(*item, outcomeWords_, showOutcomes_);
    }
    runSettled_.clear();
    return counts;
}

void RunSession::ReportFileFailure(const std::string& text) const
{
    if (AskAfterFailedFile())
        ReportError(text);
    else
        LogFailure(text);
}
