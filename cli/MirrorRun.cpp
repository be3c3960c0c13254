/*
 * Drives a mirror run from the command line's choices to its exit status. Run opens the mirror's
 * database, scans the input folders, has the steps planned and then either prints the plan or
 * carries it out; both ways fill the same counts, from which the closing line and the exit status
 * come. MirrorWork carries out the steps, while the code here sets their order, prints their lines
 * and counts their results. Encodes go through RunBatch, whose callbacks lead each item back to
 * its step by index.
 */
#include "MirrorRun.h"

#include "JsonReport.h"
#include "LineOutput.h"
#include "ListLayout.h"
#include "OutputLayout.h"
#include "PrintableText.h"
#include "StopRequest.h"
#include "encoder/mirror/MirrorWork.h"
#include "encoder/run/BatchPlan.h"
#include "encoder/run/ThreadBudget.h"
#include "support/Settings.h"

#include <unistd.h>

#include <array>
#include <mutex>

namespace {

// The counts of the closing line, in its order.
enum Count { Encoded, ReEncoded, Retagged, Copied, Moved, Pruned, Kept, Orphans, Unchanged, Failed, Stopped, CountKinds };
// Indexed by Count, so the names must keep the enum's order. A name left out would leave a null
// pointer at the end of the array.
constexpr std::array<const char*, CountKinds> CountNames = {
    "encoded", "re-encoded", "retagged", "copied", "moved", "pruned", "kept", "orphans", "unchanged", "failed", "stopped"};

// The words of a plan, as "encode"; a real run prints the past forms in CountNames. Refresh shows
// as unchanged here and is counted so in CountOf.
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
    // An action without a case counts as a failure and so turns the exit status to 1.
    return Failed;
}

std::string SettingsKey(const CliOptions& options, const TEncoderConfig& defaults)
{
    MirrorEncoderChoices choices;
    // Tells a chosen rate from a default one. The defaults alone cannot, since FitToSource sets
    // the rate by source when neither -b nor -V was given.
    choices.bitrateSet = options.cbrBitrate || options.vbrQuality;
    choices.modeSet = options.mode.has_value();
    choices.windowSettings = options.windowSettings;
    choices.trackGain = options.replayGain == GainChoice::Track;
    choices.tags = options.tags;
    return MirrorSettingsKey(defaults, choices);
}

std::string NamingKey(const CliOptions& options)
{
    // Whether --name was given is read from the parsed template; without one the key gets a null
    // pointer, not an empty text.
    return MirrorNamingKey(options.name ? &options.nameText : nullptr, options.nameCharacters, options.flat);
}

// Covers only what MirrorWork is built with. The extras' patterns go to the scan, and --prune is
// passed with each orphan.
MirrorChoices ChoicesOf(const CliOptions& options)
{
    MirrorChoices choices;
    choices.name = options.name;
    choices.nameCharacters = options.nameCharacters;
    choices.flat = options.flat;
    choices.lossy = options.lossy;
    choices.keepSettings = options.keepSettings;
    choices.tags = options.tags;
    choices.trackGain = options.replayGain == GainChoice::Track;
    return choices;
}

// Holds the state of one run and is meant for a single call of Run, as the counts are never reset.
// Options, stop and output are references and must outlive it.
class Mirror {
public:
    // work_ is built from destination_, which therefore has to stay declared before it: members
    // are initialised in the order of their declaration.
    Mirror(const CliOptions& options, const StopRequest& stop, RunOutput& output)
        : options_(options), stop_(stop), output_(output), destination_(AbsoluteLexical(options.outputFolder)),
          work_(destination_, ChoicesOf(options), [&stop] { return stop.Requested(); },
                [](const std::string& base, const std::string& path) { return MakeOutputFolder(base, path); })
    {
    }

    // Returns 1 when anything was counted as failed, otherwise 0; a stop alone does not change the
    // status. If the mirror cannot be opened, it returns before any scan and without a closing
    // line.
    int Run(const TEncoderConfig& defaults, const std::function<BatchItem(const PlannedFile&)>& itemOf,
            const MonotonicClock& clock)
    {
        const auto started = clock();
        if (std::string error = work_.Open(options_.dryRun); !error.empty()) {
            output_.Err("zota-cli: " + Printable(error) +
                        (work_.DatabaseRefused()
                             ? "; move it away to start the mirror anew (what it made then counts as not the mirror's)"
                             : ""));
            return 1;
        }
        const MirrorScan scan = ScanMirrorFolders(options_.inputs, destination_, options_.extras);
        // Scan errors and unreadable folders do not end the run. They count as failures, so the
        // rest is still mirrored but the exit status is 1.
        for (const std::string& error : scan.errors) {
            output_.Err("zota-cli: " + Printable(error));
            ++counts_[Failed];
        }
        for (const std::string& folder : scan.unreadable) {
            output_.Err("zota-cli: cannot read " + Printable(folder));
            ++counts_[Failed];
        }
        MirrorSettings settings{destination_, SettingsKey(options_, defaults), NamingKey(options_)};
        MirrorPlan plan = work_.Plan(scan, settings);
        // Only a warning: it is not counted and leaves the exit status alone.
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
    std::string Absolute(const std::string& relative) const { return work_.Absolute(relative); }

    // One line per file: text, or JSON with the action.
    void Line(const std::string& action, const std::string& source, const std::string& output,
              const std::string& reason = {}, bool failed = false)
    {
        // A failure goes to standard error as an encode's does, in JSON too.
        if (failed && !options_.dryRun)
            output_.Err("zota-cli: " + Printable(reason));
        // JSON gets an object for every call, failures and --quiet included; the conditions
        // further down concern text only.
        if (options_.json) {
            FileReport report;
            report.source = source;
            report.output = output;
            report.action = action;
            // The action keeps the name of what was tried: a copy that fails has the action
            // "copied" and the verdict "failed". In a dry run the verdict is "planned" throughout.
            report.verdict = options_.dryRun ? "planned" : failed ? "failed" : action;
            report.reason = reason;
            output_.Out(JsonFileLine(report));
            return;
        }
        // The reason has gone to standard error above, so text adds no second line.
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
            // Counted above all the same, so the closing line includes unchanged files that have
            // no line of their own.
            if (unchanged && !options_.verbose && !options_.json)
                continue;
            Line(PlanWord(action), step.source, Absolute(step.output), step.reason, false);
        }
        for (const MirrorOrphan& orphan : plan.orphans) {
            // With --prune each orphan is counted as pruned here; a real run may still keep some,
            // which only work_.Prune finds out.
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
        work_.Sweep(plan);
        // Points into plan.steps, which must not grow or shrink until Encode has returned.
        std::vector<MirrorStep*> encodes;
        for (MirrorStep& step : plan.steps) {
            // Ends the gathering only. Encode is still called with the steps found so far, and
            // RunBatch gets the same stop request.
            if (stop_.Requested())
                break;
            if (step.action == MirrorAction::Encode || step.action == MirrorAction::ReEncode)
                encodes.push_back(&step);
            else if (!step.extra)
                CarrySource(step);
        }
        // Extras and orphans come after the encodes, each with its own look at the stop request,
        // so a stop during encoding leaves the orphans where they are.
        Encode(encodes, defaults, itemOf);
        for (MirrorStep& step : plan.steps)
            if (step.extra && !stop_.Requested())
                CarryExtra(step);
        for (const MirrorOrphan& orphan : plan.orphans)
            if (!stop_.Requested())
                Prune(orphan);
    }

    // Hands the step to work_ and turns the outcome into one count and at most one line. Encodes
    // never come here; Carry sets them aside.
    void CarrySource(MirrorStep& step)
    {
        const std::string target = Absolute(step.output);
        const MirrorOutcome outcome = work_.CarrySource(step);
        switch (outcome.result) {
        case MirrorResult::Unchanged:
            ++counts_[Unchanged];
            if (options_.verbose || options_.json)
                Line("unchanged", step.source, target);
            return;
        case MirrorResult::Settled:
            return Settled(step);
        case MirrorResult::Failed:
            ++counts_[Failed];
            // Named after the action that failed but counted under Failed; the last argument sends
            // the reason to standard error.
            Line(CountNames[CountOf(step.action)], step.source, target, outcome.reason, true);
            return;
        case MirrorResult::Stopped:
            // Counted without a line, so the closing line is where it shows.
            ++counts_[Stopped];
            return;
        case MirrorResult::Done: {
            const Count count = CountOf(step.action);
            ++counts_[count];
            Line(CountNames[count], step.source, target);
            return;
        }
        default:
            return;
        }
    }

    // A step decided while planning: kept with its reason, or failed.
    void Settled(const MirrorStep& step)
    {
        // Planning settles a step in two ways, so whatever is not Failed counts as kept.
        const bool failed = step.action == MirrorAction::Failed;
        ++counts_[failed ? Failed : Kept];
        Line(failed ? "failed" : "kept", step.source, Absolute(step.output), step.reason, failed);
    }

    // Only settled, failed and copied extras are counted. Any other result, such as unchanged,
    // passes without a trace, which matches how ShowPlan counts extras.
    void CarryExtra(MirrorStep& step)
    {
        const std::string target = Absolute(step.output);
        const MirrorOutcome outcome = work_.CarryExtra(step);
        switch (outcome.result) {
        case MirrorResult::Settled:
            return Settled(step);
        case MirrorResult::Failed:
            ++counts_[Failed];
            Line("copied", step.source, target, outcome.reason, true);
            return;
        case MirrorResult::Done:
            ++counts_[Copied];
            Line("copied", step.source, target);
            return;
        default:
            return;
        }
    }

    void Prune(const MirrorOrphan& orphan)
    {
        // The extra flag tells which of the orphan's two records applies.
        const std::string& source = orphan.extra ? orphan.extraRecord.source : orphan.record.source;
        const std::string path = Absolute(orphan.extra ? orphan.extraRecord.output : orphan.record.output);
        // Called without --prune as well: the flag tells work_ whether removal was asked for, and
        // an Orphan result is merely reported.
        const MirrorOutcome outcome = work_.Prune(orphan, options_.prune);
        switch (outcome.result) {
        case MirrorResult::Orphan:
            ++counts_[Orphans];
            Line("orphan", source, path, "its source is gone; --prune removes it");
            return;
        case MirrorResult::Kept:
            ++counts_[Kept];
            Line("kept", source, path, outcome.reason);
            return;
        case MirrorResult::Done:
            ++counts_[Pruned];
            Line("pruned", source, path);
            return;
        default:
            return;
        }
    }

    // Index i means the same file in steps, batch.Files() and items, and in the callbacks too.
    // Dropping or reordering an entry in one of them would record a result against the wrong step.
    void Encode(const std::vector<MirrorStep*>& steps, const TEncoderConfig& defaults,
                const std::function<BatchItem(const PlannedFile&)>& itemOf)
    {
        if (steps.empty())
            return;
        EncodeJob runTemplate{};
        runTemplate.tags = options_.tags;
        // Off for the job as a whole; each item below carries its own step's replace flag instead.
        runTemplate.replaceExisting = false;
        runTemplate.tagsBestEffort = options_.tagsBestEffort;
        runTemplate.replayGain = options_.replayGain == GainChoice::Track;
        runTemplate.verify = options_.verify;
        BatchPlan batch(runTemplate);
        for (const MirrorStep* step : steps)
            batch.Add(step->source, Absolute(step->output), defaults);
        // Comes after every Add, so the outputs are planned with the whole batch known, and before
        // Files() is read for the items.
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
        // Both callbacks capture locals by reference, which holds because they are used while
        // RunBatch runs and this function waits for it.
        settings.beforeEncode = [&](size_t i) { return work_.BeforeEncode(*steps[i]); };
        settings.afterEncode = [&](size_t i, const EncodeVerdict&, bool encoded) {
            MirrorStep& step = *steps[i];
            // AfterEncode stands first in the condition so that it also runs for an encode that
            // failed. The file counts as encoded only when both agree.
            if (work_.AfterEncode(step, encoded) && encoded) {
                const std::lock_guard lock(encodedMutex_);
                ++encoded_[step.action == MirrorAction::Encode ? 0 : 1];
            }
        };
        const BatchSummary summary = RunBatch(items, settings, stop_, output_);
        work_.RemoveLeftFolders();
        counts_[Failed] += summary.failed;
        counts_[Stopped] += summary.stopped;
        // Read without the lock, as RunBatch has returned by now. These counts come from the
        // callback and not from the summary, so an MP3 that AfterEncode turned down is not among
        // them.
        counts_[Encoded] += encoded_[0];
        counts_[ReEncoded] += encoded_[1];
    }

    // Problems raise the failed count, warnings do not.
    void ReportProblems()
    {
        const std::vector<std::string> problems = work_.TakeProblems();
        for (const std::string& problem : problems)
            output_.Err("zota-cli: " + Printable(problem));
        for (const std::string& warning : work_.TakeWarnings())
            output_.Err("zota-cli: warning: " + Printable(warning));
        counts_[Failed] += problems.size();
    }

    void Close(double seconds)
    {
        // Has to come first: it can still raise the failed count, which the closing line below and
        // Run's return value both read.
        ReportProblems();
        std::vector<std::pair<std::string, size_t>> counts;
        std::string text;
        for (size_t i = 0; i < CountKinds; ++i) {
            counts.emplace_back(CountNames[i], counts_[i]);
            // Text names the counts above zero, and failed even at zero: 3 encoded and 12
            // unchanged give "3 encoded, 12 unchanged, 0 failed". JSON gets every count.
            if (counts_[i] || i == Failed)
                text += (text.empty() ? "" : ", ") + std::to_string(counts_[i]) + " " + CountNames[i];
        }
        // In text, a run with failures closes on standard error, even with --quiet; otherwise the
        // line goes to standard output unless --quiet is set.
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
    MirrorWork work_;
    std::array<size_t, CountKinds> counts_{};
    std::mutex encodedMutex_;         // the workers' counts
    // Kept apart from counts_ because the workers write it under encodedMutex_, while counts_ is
    // changed outside the callbacks and has no lock.
    std::array<size_t, 2> encoded_{}; // new, and again
};

} // namespace

int RunMirror(const CliOptions& options, const TEncoderConfig& defaults,
              const std::function<BatchItem(const PlannedFile&)>& itemOf, const StopRequest& stop,
              RunOutput& output, const MonotonicClock& clock)
{
    // The temporary lives until the end of this statement, so it outlasts the whole of Run.
    return Mirror(options, stop, output).Run(defaults, itemOf, clock);
}
