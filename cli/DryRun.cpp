/*
 * Prints a run plan without encoding anything: in JSON the problem inputs first, then in both
 * formats the sources whose output exists and the items left to encode, with a closing summary in
 * JSON. Each stage also fills the counts that go back to the caller. Tags are read from each
 * source as its item comes up, so with tags on a dry run still reads the sources.
 */
#include "DryRun.h"

#include "CliOptions.h"
#include "PrintableText.h"
#include "encoder/tags/FolderCover.h"
#include "encoder/tags/SourceTags.h"

PlanCounts PrintDryRun(const RunPlan& plan, bool json, RunOutput& output)
{
    PlanCounts counts;
    const auto problems = [&](const std::vector<InputProblem>& list, const char* kind) {
        for (const InputProblem& problem : list)
            if (json)
                output.Out(JsonPlanLine({problem.source, {}, kind, problem.message, {}}));
    };
    problems(plan.failed, "failed");
    problems(plan.unreadable, "unreadable");
    counts.failed = plan.failed.size();
    counts.unreadable = plan.unreadable.size();

    for (const SkippedSource& skip : plan.skipped) {
        // Stops the printing only: the skip count below comes from the list's size, while encodes
        // and clashes are counted as far as the loop got.
        if (output.OutClosed())
            break;
        if (json)
            output.Out(JsonPlanLine({skip.source, skip.output, "skip", skip.output + " exists", {}}));
        else
            output.Out("skipped " + Printable(skip.source) + ": " + Printable(skip.output) +
                       " exists");
    }
    counts.skip = plan.skipped.size();

    for (const BatchItem& item : plan.items) {
        if (output.OutClosed())
            break;
        // An item is counted as a clash or as an encode, never as both.
        const bool clash = !item.plan.clash.empty();
        (clash ? counts.clash : counts.encode) += 1;
        std::vector<std::string> tags;
        if (plan.job.tags.enabled) {
            SourceTags read = ReadSourceTags(item.source);
            if (plan.job.tags.folderCover)
                AddFolderCover(read, item.source);
            tags = DescribeTags(read);
        }
        if (json) {
            output.Out(JsonPlanLine({item.source, item.output, clash ? "clash" : "encode",
                                     item.plan.clash, tags, &item.config}));
            continue;
        }
        output.Out(Printable(item.source) + " -> " + Printable(item.output));
        if (clash)
            output.Out("  clash: " + Printable(item.plan.clash));
        output.Out("  settings: " + SettingsText(item.config));
        for (const std::string& tag : tags)
            output.Out("  " + Printable(tag));
    }
    if (json)
        output.Out(JsonPlanSummaryLine(counts));
    return counts;
}
