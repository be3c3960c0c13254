/*
 * Carries one mirror at a time from its plan to its final counts. Start() opens the destination's
 * state, scans, plans, does the quick steps itself and turns the encodes into job rows, which the
 * session then runs through the functions of Hooks(). Told() books each encode's outcome, and
 * Finish() does what is left, clears the state and emits Finished(). A set work_ is what marks a
 * mirror as running, and plan_ owns the steps that encodes_ points into, so it must not change
 * while encodes_ is filled.
 */
#include "mirror/WindowMirror.h"

#include "encoder/mirror/MirrorKey.h"
#include "encoder/mirror/MirrorScan.h"
#include "encoder/source/FolderWalk.h"
#include "support/Debug.h"
#include "ui/JobItem.h"
#include "ui/JobList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The encodes' folders are made in full below the destination: a name from
// tags may need several.
std::string MakeFolderFor(const std::string& /*base*/, const std::string& output)
{
    // mkpath also succeeds for a folder that is already there, so files sharing one do not fail
    // each other. An empty result means success.
    const QString folder = QFileInfo(QString::fromStdString(output)).absolutePath();
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return {};
    return "cannot create folder " + folder.toStdString();
}

// Splits the comma-separated list; empty pieces, as between two commas, are dropped.
std::vector<std::string> DefaultExtraPatterns()
{
    std::vector<std::string> patterns;
    for (const QString& pattern : QString::fromLatin1(DefaultExtras).split(QLatin1Char(','), Qt::SkipEmptyParts))
        patterns.push_back(pattern.toStdString());
    return patterns;
}

// The settings zota-cli records for "-b KBPS -m MODE", so that either front
// end finds the other's MP3s in step.
TEncoderConfig ConfigOf(const MirrorRequest& request)
{
    TEncoderConfig config = DefaultEncoderConfig();
    // Clamped here as well, since a request from StoredRequest() need not have passed through the
    // dialog's controls.
    config.dwBitrate = BitrateTable[size_t(std::clamp(request.bitrate, 0, int(BitrateTable.size()) - 1))];
    config.nMode = ModeTable[size_t(std::clamp(request.mode, 0, int(ModeTable.size()) - 1))];
    config.bEnableVBR = ConfigFalse;
    config.bWriteVBRHeader = ConfigFalse;
    return config;
}

} // namespace

// As a child of the session this object may be deleted by QObject's destructor, when the
// RunSession part is already gone; the destructor below therefore must not use session_.
WindowMirror::WindowMirror(JobList& jobs, RunSession& session) : QObject(&session), jobs_(jobs), session_(session)
{
}

WindowMirror::~WindowMirror()
{
    // The session's workers are gone; their last prepare is ordered before the teardown.
    const std::unique_lock hold(workers_);
}

QString WindowMirror::Start(const MirrorRequest& request, const RunSession::Choices& choices)
{
    if (Running() || session_.IsRunning())
        return QStringLiteral("a run goes on");
    MirrorChoices mirror;
    std::string nameText;
    if (request.namesFromTags) {
        nameText = request.nameTemplate.toStdString();
        // A bad template is refused here, before the destination is opened and anything of this
        // object changes.
        try {
            mirror.name.emplace(nameText);
        } catch (const std::invalid_argument& error) {
            return QString::fromStdString(error.what());
        }
    }
    const std::string destination = AbsoluteLexical(request.destination.toStdString());
    auto work = std::make_unique<MirrorWork>(
        destination, mirror,
        [this] {
            // Null until the session has started the encodes and again from TakeDown() on, when
            // the answer is no: only a stop of the encodes' run counts.
            const BatchRun* run = encodesRun_.load();
            return run && run->Stopped();
        },
        MakeFolderFor);
    // The work stays local until it has opened. A refused start thus leaves work_ null, Running()
    // false and the last mirror's counts and reasons readable.
    if (const std::string error = work->Open(false); !error.empty())
        return QString::fromStdString(error);
    work_ = std::move(work);
    counts_ = {};
    reasons_.clear();
    prune_ = request.prune;

    const MirrorScan scan =
        ScanMirrorFolders({request.source.toStdString()}, destination, DefaultExtraPatterns());
    // What the scan could not read counts as failed, but the mirror goes on with the rest.
    for (const std::string& error : scan.errors)
        Note(counts_.failed, error);
    for (const std::string& folder : scan.unreadable)
        Note(counts_.failed, "cannot read " + folder);
    // One configuration serves both the key recorded for the mirror and the rows in AddRows(), so
    // the record matches what is encoded.
    const TEncoderConfig config = ConfigOf(request);
    MirrorEncoderChoices keyChoices;
    keyChoices.bitrateSet = true;
    keyChoices.modeSet = true;
    keyChoices.tags = mirror.tags;
    const MirrorSettings settings{destination, MirrorSettingsKey(config, keyChoices),
                                  MirrorNamingKey(mirror.name ? &nameText : nullptr, mirror.nameCharacters,
                                                  mirror.flat)};
    // Set before CarryQuickSteps() takes addresses of its steps, and left alone until TakeDown().
    plan_ = work_->Plan(scan, settings);
    for (const std::string& root : plan_.unpruned)
        LogWarning(root + " holds no files: nothing mirrored from it counts as gone (is it mounted?)");
    work_->Sweep(plan_);
    CarryQuickSteps();
    // With nothing to encode, Finished() is emitted before Start() returns, so a listener must be
    // connected beforehand.
    if (encodes_.empty()) {
        Finish();
        return {};
    }
    // The rows come before the session's start, because hooks.takes recognises this mirror's rows
    // by them.
    AddRows(config);
    session_.SetFileHooks(Hooks());
    session_.Start(choices);
    if (session_.IsRunning())
        encodesRun_ = &session_.Run();
    // From here on encodes are looked up by source, so the row pointers are no longer needed.
    rows_.clear();
    // Running() is false if hooks.done was already called inside session_.Start(); a second
    // Finish() would then use the work_ that is gone.
    if (!session_.IsRunning() && Running())
        Finish(); // the session took none of the rows (their sources went meanwhile)
    return {};
}

// count is one of the fields of counts_, chosen by the caller, so that the number, the list of
// reasons and the log grow together.
void WindowMirror::Note(size_t& count, const std::string& reason)
{
    ++count;
    reasons_.append(QString::fromStdString(reason));
    LogFailure(reason);
}

// Does the steps that need no encoder in the plan's order and only registers the encodes; extras
// are left for TakeDown().
void WindowMirror::CarryQuickSteps()
{
    const std::unique_lock hold(workers_);
    encodes_.clear();
    told_.clear();
    for (MirrorStep& step : plan_.steps) {
        if (step.extra)
            continue;
        if (step.action == MirrorAction::Encode || step.action == MirrorAction::ReEncode) {
            auto encode = std::make_unique<Encode>();
            encode->step = &step;
            encodes_.emplace(step.source, std::move(encode));
            continue;
        }
        const MirrorOutcome outcome = work_->CarrySource(step);
        switch (outcome.result) {
        case MirrorResult::Unchanged: ++counts_.unchanged; break;
        // Settled means there was nothing to carry out: a step planned as Failed counts as failed,
        // any other as kept, both with their reason.
        case MirrorResult::Settled:
            Note(step.action == MirrorAction::Failed ? counts_.failed : counts_.kept, outcome.reason);
            break;
        case MirrorResult::Failed: Note(counts_.failed, outcome.reason); break;
        case MirrorResult::Stopped: ++counts_.stopped; break;
        case MirrorResult::Done:
            // The conditions pick the counter itself, which is then raised; a finished step that
            // is neither a retag nor a move counts as copied.
            ++(step.action == MirrorAction::Retag ? counts_.retagged
               : step.action == MirrorAction::Move ? counts_.moved
                                                   : counts_.copied);
            break;
        default: break;
        }
    }
}

void WindowMirror::AddRows(const TEncoderConfig& config)
{
    rows_.clear();
    for (const MirrorStep& step : plan_.steps) {
        if (!encodes_.count(step.source) || step.extra)
            continue;
        const QString source = QString::fromStdString(step.source);
        std::optional<SourceDescription> description;
        // A source that cannot be described still gets a row, by its path alone; a throw here
        // would break off the start with part of the rows added.
        try {
            description = DescribeSource(step.source, SourceDetail::WithSize);
        } catch (const std::exception&) {
        }
        JobItem* item = description ? jobs_.AddJob(source, *description) : jobs_.AddJob(source, QString());
        *item->Config() = config;
        item->setText(ResultPathColumn, QString::fromStdString(work_->Absolute(step.output)));
        rows_.insert(item);
    }
}

RunSession::FileHooks WindowMirror::Hooks()
{
    RunSession::FileHooks hooks;
    hooks.takes = [this](const JobItem& item) { return rows_.count(&item) != 0; };
    // Adjusts a job before it is encoded; one whose source is not among this mirror's encodes is
    // left as it is.
    hooks.fit = [this](EncodeJob& job) {
        const auto found = encodes_.find(job.source);
        if (found == encodes_.end())
            return;
        const MirrorStep& step = *found->second->step;
        // A mirror never deletes a source; a stopped file leaves no MP3, so
        // that its row says it is still to be made.
        job.deleteSource = false;
        job.keepStopped = false;
        // The window's ReplayGain and tag choices do not reach a mirror; Start() likewise leaves
        // the tags in its key at their defaults.
        job.replayGain = false;
        job.tags = Mp3TagOptions{};
        // Whether an existing file may be replaced is the plan's decision, step by step.
        job.replaceExisting = step.replace;
    };
    // The map is not changed while the run goes on; each step is one file's.
    hooks.prepare = [this](const std::string& source) -> std::string {
        // Shared, so that several workers can prepare at once; turn then orders only what concerns
        // the same file.
        const std::shared_lock hold(workers_);
        const auto found = encodes_.find(source);
        if (found == encodes_.end())
            return {};
        const std::lock_guard turn(found->second->turn);
        MirrorStep& step = *found->second->step;
        // Any text returned refuses the file. BeforeEncode() goes first, so that a refused step
        // makes no folder.
        if (std::string refused = work_->BeforeEncode(step); !refused.empty())
            return refused;
        return MakeFolderFor(work_->Destination(), work_->Absolute(step.output));
    };
    hooks.told = [this](const std::string& source, const EncodeVerdict& verdict) { Told(source, verdict); };
    hooks.done = [this] { Finish(); };
    return hooks;
}

void WindowMirror::Told(const std::string& source, const EncodeVerdict& verdict)
{
    const auto found = encodes_.find(source);
    // insert() tells whether the source is new, so a second outcome for the same file is not
    // counted again.
    if (found == encodes_.end() || !told_.insert(source).second)
        return;
    const std::lock_guard turn(found->second->turn);
    MirrorStep& step = *found->second->step;
    // An output that is complete counts as encoded even when the result itself is something else.
    const bool encoded = verdict.result == EncodeResult::Complete || verdict.outputComplete;
    // Called for failed and stopped encodes too. If it returns false for a complete one, no
    // counter is raised here; the problems the work has gathered are counted in TakeDown().
    if (work_->AfterEncode(step, encoded))
        ++(step.action == MirrorAction::Encode ? counts_.encoded : counts_.reEncoded);
    else if (!encoded && verdict.result == EncodeResult::Stopped)
        ++counts_.stopped;
    else if (!encoded)
        Note(counts_.failed, verdict.reason);
}

// The signal comes after the teardown has let go of workers_ and work_, so a listener finds
// Running() false and the counts final, and may start the next mirror.
void WindowMirror::Finish()
{
    TakeDown();
    emit Finished();
}

void WindowMirror::TakeDown()
{
    const std::unique_lock hold(workers_);
    // Read and cleared in one step: the work's question about a stop answers no from here on,
    // while stopped keeps how the encodes ended.
    const BatchRun* run = encodesRun_.exchange(nullptr);
    const bool stopped = run && run->Stopped();
    // Files a stop kept from their turn: their rows were never touched.
    for (const auto& [source, encode] : encodes_)
        if (!told_.count(source))
            ++counts_.stopped;
    work_->RemoveLeftFolders();
    // After a stop the extras and the pruning are left out, but the problems are still collected
    // and the state is still cleared.
    if (!stopped) {
        for (MirrorStep& step : plan_.steps) {
            if (!step.extra)
                continue;
            // An extra found unchanged raises no counter, unlike an unchanged source.
            const MirrorOutcome outcome = work_->CarryExtra(step);
            if (outcome.result == MirrorResult::Done)
                ++counts_.copied;
            else if (outcome.result == MirrorResult::Failed)
                Note(counts_.failed, outcome.reason);
            else if (outcome.result == MirrorResult::Settled)
                Note(step.action == MirrorAction::Failed ? counts_.failed : counts_.kept, outcome.reason);
        }
        for (const MirrorOrphan& orphan : plan_.orphans) {
            // Orphans are passed on even with pruning off, so that those left in place can be
            // counted.
            const MirrorOutcome outcome = work_->Prune(orphan, prune_);
            const std::string& output = orphan.extra ? orphan.extraRecord.output : orphan.record.output;
            if (outcome.result == MirrorResult::Done)
                ++counts_.pruned;
            else if (outcome.result == MirrorResult::Orphan)
                ++counts_.orphans;
            else if (outcome.result == MirrorResult::Kept)
                Note(counts_.kept, work_->Absolute(output) + ": " + outcome.reason);
        }
    }
    // Collected after the last step that uses the work, so that problems from the extras and the
    // pruning are included.
    for (const std::string& problem : work_->TakeProblems())
        Note(counts_.failed, problem);
    for (const std::string& warning : work_->TakeWarnings())
        LogWarning(warning);
    // encodes_ goes before plan_, which its pointers lead into. work_ goes last: that gives up the
    // destination's lock and makes Running() false.
    encodes_.clear();
    plan_ = {};
    work_.reset();
}
