#include "MirrorRun.h"

#include "JsonReport.h"
#include "LineOutput.h"
#include "ListLayout.h"
#include "MirrorPlan.h"
#include "OutputLayout.h"
#include "PrintableText.h"
#include "StopRequest.h"
#include "encoder/mirror/ContentHash.h"
#include "encoder/run/BatchPlan.h"
#include "encoder/run/ThreadBudget.h"
#include "encoder/tags/TagRewrite.h"
#include "support/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// The counts of the closing line, in its order.
enum Count { Encoded, ReEncoded, Retagged, Copied, Moved, Pruned, Kept, Orphans, Unchanged, Failed, Stopped, CountKinds };
constexpr std::array<const char*, CountKinds> CountNames = {
    "encoded", "re-encoded", "retagged", "copied", "moved", "pruned", "kept", "orphans", "unchanged", "failed", "stopped"};

const char* PlanWord(MirrorAction action)
{
    switch (action) {
    case MirrorAction::Encode: return "encode";
    case MirrorAction::ReEncode: return "re-encode";
    case MirrorAction::Copy: return "copy";
    case MirrorAction::Retag: return "retag";
    case MirrorAction::Move: return "move";
    case MirrorAction::Refresh:
    case MirrorAction::Unchanged: return "unchanged";
    case MirrorAction::Kept: return "keep";
    case MirrorAction::Failed: return "failed";
    }
    return "";
}

Count CountOf(MirrorAction action)
{
    switch (action) {
    case MirrorAction::Encode: return Encoded;
    case MirrorAction::ReEncode: return ReEncoded;
    case MirrorAction::Copy: return Copied;
    case MirrorAction::Retag: return Retagged;
    case MirrorAction::Move: return Moved;
    case MirrorAction::Refresh:
    case MirrorAction::Unchanged: return Unchanged;
    case MirrorAction::Kept: return Kept;
    case MirrorAction::Failed: return Failed;
    }
    return Failed;
}

std::string SettingsKey(const CliOptions& options, const TEncoderConfig& defaults)
{
    std::string key = "zota-cli " + SettingsText(defaults);
    key += std::string("; bit rate ") + (options.cbrBitrate || options.vbrQuality ? "as set" : "by source");
    key += std::string("; mode ") + (options.mode ? "as set" : "by source");
    if (options.windowSettings)
        key += "; window settings";
    if (options.replayGain == GainChoice::Track)
        key += "; track gain";
    key += options.tags.enabled ? (options.tags.id3v24 ? "; ID3v2.4" : "; ID3v2.3") : "; no tags";
    if (options.tags.enabled && options.tags.id3v1)
        key += " and ID3v1";
    return key;
}

std::string NamingKey(const CliOptions& options)
{
    if (options.name)
        return "name " + options.nameText + (options.nameCharacters == NameCharacters::FatNtfs ? " (safe)" : "");
    return options.flat ? "flat" : "tree";
}

class Mirror {
public:
    Mirror(const CliOptions& options, const StopRequest& stop, RunOutput& output)
        : options_(options), stop_(stop), output_(output),
          destination_(AbsoluteLexical(options.outputFolder)), state_(destination_ + "/.zota")
    {
    }

    int Run(const TEncoderConfig& defaults, const std::function<BatchItem(const PlannedFile&)>& itemOf,
            const MonotonicClock& clock)
    {
        const auto started = clock();
        if (!OpenState())
            return 1;
        if (database_)
            records_ = database_->Sources();
        const std::vector<ExtraRecord> extras = database_ ? database_->Extras() : std::vector<ExtraRecord>{};
        for (const MirrorRecord& record : records_)
            original_.emplace(record.source, &record);
        const std::vector<MirrorRecord>& records = records_;
        const MirrorScan scan = ScanMirrorFolders(options_.inputs, destination_, options_.extras);
        for (const std::string& error : scan.errors) {
            output_.Err("zota-cli: " + Printable(error));
            ++counts_[Failed];
        }
        for (const std::string& folder : scan.unreadable) {
            output_.Err("zota-cli: cannot read " + Printable(folder));
            ++counts_[Failed];
        }
        MirrorSettings settings{destination_, SettingsKey(options_, defaults), NamingKey(options_)};
        MirrorPlan plan = PlanMirror(scan, records, extras, options_, settings,
                                     [this] { return stop_.Requested(); });
        for (const std::string& root : plan.unpruned)
            output_.Err("zota-cli: warning: " + Printable(root) +
                        " holds no files: nothing mirrored from it counts as gone (is it mounted?)");

        if (options_.dryRun)
            ShowPlan(plan);
        else
            Carry(plan, defaults, itemOf);
        const double seconds = std::chrono::duration<double>(clock() - started).count();
        Close(seconds);
        return counts_[Failed] ? 1 : 0;
    }

private:
    std::string Absolute(const std::string& relative) const { return destination_ + "/" + relative; }

    bool OpenState()
    {
        std::string error;
        if (options_.dryRun) {
            // Reads what is there and changes nothing, not even by creating the database.
            database_ = MirrorDatabase::Open(state_, true, error);
        } else {
            if ((::mkdir(destination_.c_str(), 0777) != 0 && errno != EEXIST) ||
                (::mkdir(state_.c_str(), 0777) != 0 && errno != EEXIST)) {
                output_.Err("zota-cli: cannot create " + Printable(state_) + ": " + std::strerror(errno));
                return false;
            }
            lock_.emplace(state_);
            if (!lock_->Held()) {
                output_.Err("zota-cli: " + Printable(lock_->Error()));
                return false;
            }
            database_ = MirrorDatabase::Open(state_, false, error);
        }
        if (!error.empty()) {
            output_.Err("zota-cli: " + Printable(error) +
                        "; move it away to start the mirror anew (what it made then counts as not the mirror's)");
            return false;
        }
        return true;
    }

    // One line per file: text, or JSON with the action.
    void Line(const std::string& action, const std::string& source, const std::string& output,
              const std::string& reason = {}, bool failed = false)
    {
        // A failure goes to standard error as an encode's does, in JSON too.
        if (failed && !options_.dryRun)
            output_.Err("zota-cli: " + Printable(reason));
        if (options_.json) {
            FileReport report;
            report.source = source;
            report.output = output;
            report.action = action;
            report.verdict = options_.dryRun ? "planned" : failed ? "failed" : action;
            report.reason = reason;
            output_.Out(JsonFileLine(report));
            return;
        }
        if (failed && !options_.dryRun)
            return;
        if (options_.quiet && action != "kept" && action != "orphan")
            return;
        std::string text = action + " " + Printable(source);
        if (!output.empty())
            text += " -> " + Printable(output);
        if (!reason.empty())
            text += " (" + Printable(reason) + ")";
        output_.Out(text);
    }

    void ShowPlan(const MirrorPlan& plan)
    {
        for (const MirrorStep& step : plan.steps) {
            const MirrorAction action = step.action;
            const bool unchanged = action == MirrorAction::Unchanged || action == MirrorAction::Refresh;
            // As the run counts them: an extra only when it is copied or kept.
            if (!(step.extra && unchanged))
                ++counts_[CountOf(action)];
            if (step.extra && unchanged)
                continue;
            if (unchanged && !options_.verbose && !options_.json)
                continue;
            Line(PlanWord(action), step.source, Absolute(step.output), step.reason, false);
        }
        for (const MirrorOrphan& orphan : plan.orphans) {
            ++counts_[options_.prune ? Pruned : Orphans];
            const std::string& source = orphan.extra ? orphan.extraRecord.source : orphan.record.source;
            const std::string& output = orphan.extra ? orphan.extraRecord.output : orphan.record.output;
            Line(options_.prune ? "prune" : "orphan", source, Absolute(output), "its source is gone");
        }
    }

    // Encodes last, on the run's threads; everything else is quick and done first.
    void Carry(MirrorPlan& plan, const TEncoderConfig& defaults,
               const std::function<BatchItem(const PlannedFile&)>& itemOf)
    {
        Sweep(plan);
        std::vector<MirrorStep*> encodes;
        for (MirrorStep& step : plan.steps) {
            if (stop_.Requested())
                break;
            if (step.action == MirrorAction::Encode || step.action == MirrorAction::ReEncode)
                encodes.push_back(&step);
            else if (!step.extra)
                CarrySource(step);
        }
        Encode(encodes, defaults, itemOf);
        for (MirrorStep& step : plan.steps)
            if (step.extra && !stop_.Requested())
                CarryExtra(step);
        for (const MirrorOrphan& orphan : plan.orphans)
            if (!stop_.Requested())
                Prune(orphan);
    }

    // Temporary files of killed runs beside everything this mirror has made or makes.
    void Sweep(const MirrorPlan& plan)
    {
        std::vector<std::string> outputs;
        for (const MirrorRecord& record : records_)
            for (const std::string& own : {record.output, record.pending})
                if (!own.empty())
                    outputs.push_back(Absolute(own));
        for (const MirrorStep& step : plan.steps)
            if (!step.output.empty())
                outputs.push_back(Absolute(step.output));
        SweepOutputFolders(outputs);
    }

    bool Record(const MirrorRecord& record)
    {
        if (database_->Put(record))
            return true;
        DatabaseProblem(record.source);
        return false;
    }

    // The row as it was before this run, or none.
    void Restore(const std::string& source)
    {
        const auto before = original_.find(source);
        const bool ok = before == original_.end() ? database_->Remove(source) : database_->Put(*before->second);
        if (!ok)
            DatabaseProblem(source);
    }

    bool MarkPending(const MirrorStep& step)
    {
        const auto before = original_.find(step.source);
        MirrorRecord row = before == original_.end() ? MirrorRecord{} : *before->second;
        row.source = step.source;
        row.pending = step.output;
        return Record(row);
    }

    // A whole file at the step's output: its row with the file's stamp and hash.
    // Until the row is written, the row as it was still says the file was
    // pending, so a run killed in between makes it again: the old files and
    // the row of a source it takes over go first.
    bool Finish(MirrorStep& step)
    {
        for (const auto& [own, stamp] : step.obsolete) {
            const std::string old = Absolute(own);
            if (std::string kept = RemoveIfStamped(old, stamp ? *stamp : StampOf(old)); !kept.empty())
                Warn(kept);
            LeftFolder(old);
        }
        if (!step.adopted.empty() && !database_->Remove(step.adopted))
            DatabaseProblem(step.adopted);
        MirrorRecord row = step.record;
        const std::string path = Absolute(step.output);
        const FileStamp written = StampOf(path);
        const HashOutcome hash = FileHash(path);
        row.output = step.output;
        row.pending.clear();
        row.stamp = step.stamp;
        row.outputStamp = written;
        row.outputHash = hash.hash;
        return Record(row);
    }

    // A folder a file left: removed once the encodes are over, if empty by
    // then, so that no worker finds the folder of its output gone.
    void LeftFolder(const std::string& path)
    {
        const std::lock_guard lock(problemsMutex_);
        leftFolders_.push_back(path);
    }

    void RemoveLeftFolders()
    {
        const std::lock_guard lock(problemsMutex_);
        for (const std::string& path : leftFolders_)
            RemoveEmptyFolders(destination_, path);
        leftFolders_.clear();
    }

    // The source's hashes, read now unless planning read them for its present stamp.
    void Fingerprint(MirrorStep& step, bool audio)
    {
        const FileStamp now = StampOf(step.source);
        if (step.hashed && now == step.stamp)
            return;
        step.stamp = now;
        if (!audio) {
            step.record.audioHash = FileHash(step.source).hash;
            return;
        }
        step.record.audioHash = AudioHash(step.source, [this] { return stop_.Requested(); }).hash;
        step.record.tagsHash = TagsHash(ReadSourceTags(step.source), options_.tags);
    }

    void CarrySource(MirrorStep& step)
    {
        const std::string target = Absolute(step.output);
        const auto failed = [&](const std::string& reason) {
            Restore(step.source);
            ++counts_[Failed];
            Line(CountNames[CountOf(step.action)], step.source, target, step.source + ": " + reason, true);
        };
        switch (step.action) {
        case MirrorAction::Unchanged:
        case MirrorAction::Refresh:
            if (step.action == MirrorAction::Refresh)
                Record(step.record);
            ++counts_[Unchanged];
            if (options_.verbose || options_.json)
                Line("unchanged", step.source, target);
            return;
        case MirrorAction::Kept:
        case MirrorAction::Failed:
            return Settled(step);
        case MirrorAction::Copy: {
            Fingerprint(step, false);
            if (!MarkPending(step))
                return failed("not copied");
            if (std::string error = MakeOutputFolder(destination_, target); !error.empty())
                return failed(error);
            if (std::string error = CopyInto(step.source, target, step.replace); !error.empty())
                return failed(error);
            break;
        }
        case MirrorAction::Retag:
        case MirrorAction::Move: {
            const std::string old = Absolute(step.record.output);
            const bool moving = old != target;
            if (!MarkPending(step))
                return failed("not changed");
            if (moving)
                if (std::string error = MakeOutputFolder(destination_, target); !error.empty())
                    return failed(error);
            if (step.action == MirrorAction::Move) {
                if (std::string error = MoveIfAbsent(old, target); !error.empty())
                    return failed(error);
            } else {
                SourceTags tags = ReadSourceTags(step.source);
                // The gain measured when it was encoded stays: the audio is the same.
                if (options_.replayGain == GainChoice::Track)
                    tags.replayGain = ReadSourceTags(old).replayGain;
                RewriteControl control;
                control.stopped = [this] { return stop_.Requested(); };
                const RewriteOutcome outcome =
                    RetagBeside(old, tags, options_.tags, control, moving ? target : std::string());
                if (outcome.result == RewriteResult::Stopped) {
                    Restore(step.source);
                    ++counts_[Stopped];
                    return;
                }
                if (outcome.result != RewriteResult::Rewritten)
                    return failed(old + ": " + outcome.reason);
            }
            if (moving)
                RemoveEmptyFolders(destination_, old);
            break;
        }
        case MirrorAction::Encode:
        case MirrorAction::ReEncode:
            return;
        }
        if (!Finish(step))
            return;
        const Count count = CountOf(step.action);
        ++counts_[count];
        Line(CountNames[count], step.source, target);
    }

    // A step decided while planning: kept with its reason, or failed.
    void Settled(const MirrorStep& step)
    {
        const bool failed = step.action == MirrorAction::Failed;
        ++counts_[failed ? Failed : Kept];
        Line(failed ? "failed" : "kept", step.source, Absolute(step.output), step.reason, failed);
    }

    void DatabaseProblem(const std::string& what)
    {
        Problem("cannot record " + what + " in " + state_ + "/mirror.db: " + database_->Error());
    }

    void CarryExtra(MirrorStep& step)
    {
        const std::string target = Absolute(step.output);
        ExtraRecord& row = step.extraRecord;
        switch (step.action) {
        case MirrorAction::Copy:
            break;
        case MirrorAction::Refresh:
            if (!database_->PutExtra(row))
                DatabaseProblem(target);
            return;
        case MirrorAction::Kept:
        case MirrorAction::Failed:
            return Settled(step);
        default:
            return;
        }
        const ExtraRecord before = row;
        row.source = step.source;
        row.pending = true;
        if (!database_->PutExtra(row)) {
            DatabaseProblem(target);
            return;
        }
        const FileStamp stamp = StampOf(step.source);
        const HashOutcome hash = FileHash(step.source);
        std::string error = hash.hash.empty() ? "cannot read it: " + hash.error : std::string();
        if (error.empty())
            error = MakeOutputFolder(destination_, target);
        if (error.empty())
            error = CopyInto(step.source, target, step.replace);
        if (!error.empty()) {
            if (!(step.known ? database_->PutExtra(before) : database_->RemoveExtra(row.output)))
                DatabaseProblem(target);
            ++counts_[Failed];
            Line("copied", step.source, target, step.source + ": " + error, true);
            return;
        }
        const FileStamp written = StampOf(target);
        row = {step.output, step.source, stamp, hash.hash, written, false};
        if (!database_->PutExtra(row)) {
            DatabaseProblem(target);
            return;
        }
        ++counts_[Copied];
        Line("copied", step.source, target);
    }

    void Prune(const MirrorOrphan& orphan)
    {
        const std::string& source = orphan.extra ? orphan.extraRecord.source : orphan.record.source;
        const std::string& output = orphan.extra ? orphan.extraRecord.output : orphan.record.output;
        const std::string path = Absolute(output);
        const FileStamp written = StampOf(path);
        const auto forget = [&] {
            const bool ok = orphan.extra ? database_->RemoveExtra(output) : database_->Remove(source);
            if (!ok)
                DatabaseProblem(source);
        };
        if (output.empty() || !PathTaken(path)) {
            // Nothing of it is left (removed by hand, or never made): only its row goes.
            if (options_.prune || output.empty())
                forget();
            return;
        }
        if (!options_.prune) {
            ++counts_[Orphans];
            Line("orphan", source, path, "its source is gone; --prune removes it");
            return;
        }
        const FileStamp& recorded = orphan.extra ? orphan.extraRecord.outputStamp : orphan.record.outputStamp;
        const std::string& hash = orphan.extra ? orphan.extraRecord.hash : orphan.record.outputHash;
        const bool pending = orphan.extra ? orphan.extraRecord.pending : !orphan.record.pending.empty();
        // A file the row says was being written is the mirror's own, whatever its bytes.
        if (!pending && (!(written == recorded) || FileHash(path).hash != hash)) {
            ++counts_[Kept];
            Line("kept", source, path, "changed since the mirror wrote it; its source is gone");
            return;
        }
        if (std::string kept = RemoveIfStamped(path, written); !kept.empty()) {
            ++counts_[Kept];
            Line("kept", source, path, kept);
            return;
        }
        if (!orphan.extra && !orphan.record.pending.empty() && orphan.record.pending != output) {
            const std::string half = Absolute(orphan.record.pending);
            RemoveIfStamped(half, StampOf(half));
            RemoveEmptyFolders(destination_, half);
        }
        RemoveEmptyFolders(destination_, path);
        forget();
        ++counts_[Pruned];
        Line("pruned", source, path);
    }

    void Encode(const std::vector<MirrorStep*>& steps, const TEncoderConfig& defaults,
                const std::function<BatchItem(const PlannedFile&)>& itemOf)
    {
        if (steps.empty())
            return;
        EncodeJob runTemplate{};
        runTemplate.tags = options_.tags;
        runTemplate.replaceExisting = false;
        runTemplate.tagsBestEffort = options_.tagsBestEffort;
        runTemplate.replayGain = options_.replayGain == GainChoice::Track;
        runTemplate.verify = options_.verify;
        BatchPlan batch(runTemplate);
        for (const MirrorStep* step : steps)
            batch.Add(step->source, Absolute(step->output), defaults);
        batch.PlanOutputs();
        std::vector<BatchItem> items;
        for (size_t i = 0; i < steps.size(); ++i) {
            BatchItem item = itemOf(batch.Files()[i]);
            item.folderBase = destination_;
            item.action = steps[i]->action == MirrorAction::Encode ? "encoded" : "re-encoded";
            item.replaceExisting = steps[i]->replace;
            items.push_back(std::move(item));
        }
        BatchSettings settings;
        settings.jobs = options_.jobs ? options_.jobs : ThreadBudget::Cores();
        settings.split = !options_.noSplit && Settings::SplitEncodeOn();
        settings.job = batch.Template();
        settings.quiet = options_.quiet;
        settings.json = options_.json;
        settings.terminal = !options_.json && ::isatty(STDOUT_FILENO) == 1;
        settings.beforeEncode = [&](size_t i) -> std::string {
            MirrorStep& step = *steps[i];
            Fingerprint(step, true);
            return MarkPending(step) ? std::string() : step.source + ": not encoded";
        };
        settings.afterEncode = [&](size_t i, const EncodeVerdict&, bool encoded) {
            MirrorStep& step = *steps[i];
            if (encoded && Finish(step)) {
                const std::lock_guard lock(problemsMutex_);
                ++encoded_[step.action == MirrorAction::Encode ? 0 : 1];
            } else if (!encoded)
                Restore(step.source);
        };
        const BatchSummary summary = RunBatch(items, settings, stop_, output_);
        RemoveLeftFolders();
        counts_[Failed] += summary.failed;
        counts_[Stopped] += summary.stopped;
        counts_[Encoded] += encoded_[0];
        counts_[ReEncoded] += encoded_[1];
    }

    void Problem(const std::string& message)
    {
        const std::lock_guard lock(problemsMutex_);
        problems_.push_back(message);
    }

    void Warn(const std::string& message)
    {
        const std::lock_guard lock(problemsMutex_);
        warnings_.push_back(message);
    }

    void ReportProblems()
    {
        const std::lock_guard lock(problemsMutex_);
        for (const std::string& problem : problems_)
            output_.Err("zota-cli: " + Printable(problem));
        for (const std::string& warning : warnings_)
            output_.Err("zota-cli: warning: " + Printable(warning));
        counts_[Failed] += problems_.size();
        problems_.clear();
        warnings_.clear();
    }

    void Close(double seconds)
    {
        ReportProblems();
        std::vector<std::pair<std::string, size_t>> counts;
        std::string text;
        for (size_t i = 0; i < CountKinds; ++i) {
            counts.emplace_back(CountNames[i], counts_[i]);
            if (counts_[i] || i == Failed)
                text += (text.empty() ? "" : ", ") + std::to_string(counts_[i]) + " " + CountNames[i];
        }
        if (options_.json)
            output_.Out(JsonMirrorSummaryLine(counts, options_.dryRun, seconds));
        else if (counts_[Failed])
            output_.Err((options_.dryRun ? "dry run: " : "mirror: ") + text);
        else if (!options_.quiet)
            output_.Out((options_.dryRun ? "dry run: " : "mirror: ") + text);
    }

    const CliOptions& options_;
    const StopRequest& stop_;
    RunOutput& output_;
    const std::string destination_;
    const std::string state_;
    std::optional<MirrorLock> lock_;
    std::unique_ptr<MirrorDatabase> database_;
    std::vector<MirrorRecord> records_; // the rows as this run found them
    std::unordered_map<std::string_view, const MirrorRecord*> original_; // records_ by source
    std::array<size_t, CountKinds> counts_{};
    std::mutex problemsMutex_; // the workers' problems and counts, reported by the main thread
    std::array<size_t, 2> encoded_{}; // new, and again
    std::vector<std::string> problems_;
    std::vector<std::string> warnings_;
    std::vector<std::string> leftFolders_; // by the workers
};

} // namespace

int RunMirror(const CliOptions& options, const TEncoderConfig& defaults,
              const std::function<BatchItem(const PlannedFile&)>& itemOf, const StopRequest& stop,
              RunOutput& output, const MonotonicClock& clock)
{
    return Mirror(options, stop, output).Run(defaults, itemOf, clock);
}
