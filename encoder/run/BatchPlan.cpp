/*
 * Keeps a run's files in the order they were added, each with its settings and source description,
 * and turns them into encode jobs. PlanOutputs needs the complete list, since it judges the
 * sources and outputs together; Clashes and the jobs then read the plans it stored. The sums are
 * worked out anew at each call. SweepOutputFolders stands apart and needs only output paths.
 */
#include "BatchPlan.h"

#include "encoder/output/OutputFile.h"

#include <exception>
#include <map>

BatchPlan::BatchPlan(EncodeJob runTemplate) : template_(std::move(runTemplate)) {}

// The reference points into files_, so the next Add may move the element and leave it dangling:
// fit the settings before queueing another file.
PlannedFile& BatchPlan::Add(std::string source, std::string output, const TEncoderConfig& config,
                            const std::optional<SourceDescription>& known)
{
    PlannedFile file;
    file.source = std::move(source);
    file.output = std::move(output);
    file.config = config;
    if (known) {
        file.description = *known;
    } else {
        try {
            // A WMA's reader is loaded by the question, asked only for such a file.
            file.description = DescribeSource(file.source, SourceDetail::WithSize);
        } catch (const std::exception& e) {
            file.description = {std::nullopt, e.what()};
            file.descriptionKept = false;
        }
    }
    files_.push_back(std::move(file));
    return files_.back();
}

void BatchPlan::PlanOutputs()
{
    std::vector<std::string> sources;
    sources.reserve(files_.size());
    for (const PlannedFile& file : files_)
        sources.push_back(file.source);
    // Plans are matched to files by index alone, so sources and outputs must both keep the order
    // of files_.
    const std::vector<OutputPlan> plans = ::PlanOutputs(sources, Outputs());
    for (size_t i = 0; i < files_.size(); ++i)
        files_[i].plan = plans[i];
}

size_t BatchPlan::Clashes() const
{
    size_t clashes = 0;
    for (const PlannedFile& file : files_)
        clashes += file.plan.clash.empty() ? 0 : 1;
    return clashes;
}

uint64_t BatchPlan::ExpectedPcm() const
{
    // A file without facts adds 0, so the sum leaves its length out.
    uint64_t expected = 0;
    for (const PlannedFile& file : files_)
        expected += file.ExpectedPcm();
    return expected;
}

std::vector<std::string> BatchPlan::Outputs() const
{
    std::vector<std::string> outputs;
    outputs.reserve(files_.size());
    for (const PlannedFile& file : files_)
        outputs.push_back(file.output);
    return outputs;
}

EncodeJob BatchPlan::JobOf(const EncodeJob& runTemplate, const PlannedFile& file)
{
    EncodeJob job = runTemplate;
    job.source = file.source;
    job.output = file.output;
    job.config = file.config;
    job.plan = file.plan;
    return job;
}

void SweepOutputFolders(const std::vector<std::string>& outputs)
{
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const std::string& output : outputs) {
        // The folder keeps its slash: "out/a/b.mp3" gives "out/a/" and "b.mp3"; a bare "b.mp3"
        // goes under the empty folder.
        const size_t slash = output.rfind('/');
        byFolder[slash == std::string::npos ? std::string() : output.substr(0, slash + 1)].push_back(
            output.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    for (const auto& [folder, names] : byFolder)
        RemoveAbandonedTemporaries(folder, names);
}
