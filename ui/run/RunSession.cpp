#include "run/RunSession.h"

#include "support/Debug.h"
#include "encoder/output/ExistingOutput.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/source/CueAlbum.h"
#include "ui/GuiQuestion.h"
#include "ui/JobItem.h"
#include "ui/JobList.h"
#include "encoder/run/ThreadBudget.h"
#include "run/ParallelRun.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folders from destination (made itself only when its parent is there)
// down to output's; what cannot be made is the encode's failure to tell.
void MakeFoldersBelow(const QString& destination, const QString& output)
{
    const QFileInfo top(destination);
    if (!top.isDir() && !QFileInfo(top.absolutePath()).isDir())
        return;
    QDir().mkpath(QFileInfo(output).absolutePath());
}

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
    : QObject(parent), jobs_(jobs), defaultConfig_(defaultConfig), existing_(ExistingOutput::Overwrite)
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
    runOutputs_.clear();
    settledBefore_ = {};
    albums_.reset();
    runPlan_ = BatchPlan(RunTemplate());
    emit RunPrepared();

    // Rows whose source is gone since it was listed leave the list.
    jobs_.DeleteJobsWhere([](const JobItem& item) { return !SourceExists(item.Source()); });
    int passedOver = 0;
    PlannedNames planned;
    std::vector<std::string> skippedSources;
    // Rows another part planned (a mirror): it decides each file's name and
    // replacing, gains and the sweep of its folders itself.
    const bool plannedElsewhere = bool(hooks_.takes);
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
            // Its album is not measured whole in this run, as for a file skipped.
            skippedSources.push_back(source.toStdString());
            continue;
        }
        const PlacedOutput placed =
            PlaceOutput(plannedElsewhere ? ExistingOutput::Overwrite : existing_, source.toStdString(),
                        item->Output().toStdString(), planned);
        const QString output = QString::fromStdString(placed.output);
        if (placed.kind != PlacedOutput::Kind::Encode) {
            ClearOutcome(*item);
            item->setText(BytesColumn, QString());
            if (placed.kind == PlacedOutput::Kind::Skip) {
                ShowSkipped(*item, output, outcomeWords_);
                skippedSources.push_back(source.toStdString());
                ++settledBefore_.skipped;
                continue;
            }
            const std::string reason = source.toStdString() + ": no free name beside " + placed.output;
            EncodeVerdict verdict(EncodeResult::Failed, reason, 0);
            item->setText(ProgressColumn, QStringLiteral("0%"));
            ShowOutcome(*item, verdict, source, output, outcomeWords_, {showOutcomes_, verify_});
            ReportFileFailure(reason);
            skippedSources.push_back(source.toStdString());
            ++settledBefore_.failed;
            continue;
        }
        item->setText(ProgressColumn, QStringLiteral("0%"));
        item->setText(BytesColumn, QString());
        ClearOutcome(*item);
        sourceFiles_.append(source);
        outputFiles_.append(output);
        runOutputs_.append(output);
        runItems_.emplace_back(jobs_.model()->index(i, 0));
        // Probed here for a row added without.
        const PlannedFile& planned =
            runPlan_.Add(source.toStdString(), output.toStdString(),
                         item->Config() ? *item->Config() : defaultConfig_, item->Probed());
        if (!item->Probed() && planned.descriptionKept)
            item->SetProbed(planned.description);
        if (const std::string failure = DescriptionFailure(planned); !failure.empty())
            ReportFileFailure(failure);
    }
    totalBytes_ = runPlan_.ExpectedPcm();
    TakeSheets();
    runSettled_.assign(runItems_.size(), false);
    if (runItems_.empty() && passedOver > 0 && settledBefore_.skipped == 0 && settledBefore_.failed == 0) {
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
    if (!plannedElsewhere)
        SweepOutputFolders(runPlan_.Outputs());
    if (replayGain_ == RunGain::Album && !plannedElsewhere)
        PlanAlbums(skippedSources);
    StartWorkers(choices);
}

void RunSession::PlanAlbums(const std::vector<std::string>& skippedSources)
{
    // Grouped as zota-cli groups by default; a file passed over leaves its
    // album unmeasured, as in zota-cli.
    std::vector<std::string> keys;
    std::vector<std::string> outputs;
    for (const PlannedFile& file : runPlan_.Files()) {
        keys.push_back(AlbumKey(AlbumBy::Auto, file.source));
        outputs.push_back(file.output);
    }
    for (const std::string& source : skippedSources)
        keys.push_back(AlbumKey(AlbumBy::Auto, source));
    albums_ = std::make_unique<AlbumFrames>(keys, std::move(outputs), RunTemplate().tags.enabled,
                                            [run = run_] { return run->Stopped(); });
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
    // With outcomes shown, a file's own failure fails only that file.
    if (choices.filesAtOnce > 1)
        options.policy = FailurePolicy::FileFails;
    else
        options.policy = showOutcomes_ ? FailurePolicy::FaultEndsRun : FailurePolicy::RunEnds;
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
    job.replayGain = replayGain_ != RunGain::Off;
    job.verify = verify_;
    // Skip and Keep both decided at the start; a name taken meanwhile fails the file.
    job.replaceExisting = existing_ == ExistingOutput::Overwrite;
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
    // A name from tags may lie several folders below the row's destination,
    // which the encode alone (one missing level) would not make.
    if (item && !item->NameBelow().isEmpty())
        MakeFoldersBelow(item->Destination(), RunOutput(itemIndex));
    return job;
}

QString RunSession::RunOutput(int itemIndex) const
{
    return itemIndex >= 0 && itemIndex < runOutputs_.size() ? runOutputs_.at(itemIndex) : QString();
}

void RunSession::FileEnded(int itemIndex, const EncodeVerdict& verdict)
{
    if (!albums_ || itemIndex < 0)
        return;
    for (const AlbumFrames::Settled& settled : albums_->FileEnded(size_t(itemIndex), verdict))
        if (!settled.warning.empty())
            LogWarning("warning: " + settled.warning);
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
    const QString output = RunOutput(itemIndex);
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
    counts.skipped += settledBefore_.skipped;
    counts.failed += settledBefore_.failed;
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
