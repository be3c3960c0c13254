// What a run decides before its first encode, the same for the window and
// zota-cli: each file described (its facts and expected PCM, or why it has
// none), its own settings, the outputs planned over the whole batch (clashes,
// shared sources), and its job made from the one template of the run's options.
#pragma once

#include "EncodeFile.h"
#include "encoder/source/SourceFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PlannedFile {
    std::string source;
    std::string output;
    TEncoderConfig config; // the file's own settings
    SourceDescription description; // with the source's size; no facts: the reason
    // False: the description is a raised error's, which a later question may not repeat.
    bool descriptionKept = true;
    OutputPlan plan; // set by BatchPlan::PlanOutputs
    // The PCM the source should deliver; 0 when it could not be described.
    uint64_t ExpectedPcm() const { return description.facts ? description.facts->pcmBytes : 0; }
};

class BatchPlan {
public:
    // runTemplate: the options common to the run (tags, delete source,
    // ReplayGain, replace existing, ...); its source, output, settings and
    // plan are each file's.
    explicit BatchPlan(EncodeJob runTemplate = {});

    // Queues a file and describes its source, unless a description is known
    // (the window probes its rows as they are added). A source that cannot be
    // described stays queued: its turn fails it, the others are encoded. The
    // caller may still fit the file's settings to its description.
    PlannedFile& Add(std::string source, std::string output, const TEncoderConfig& config,
                     const std::optional<SourceDescription>& known = std::nullopt);
    // After the last Add: every file's clash and shared source, over the whole batch.
    void PlanOutputs();

    const std::vector<PlannedFile>& Files() const { return files_; }
    size_t Clashes() const;
    uint64_t ExpectedPcm() const;
    std::vector<std::string> Outputs() const;
    const EncodeJob& Template() const { return template_; }
    // The job of the file at a run position.
    EncodeJob Job(size_t position) const { return JobOf(template_, files_.at(position)); }

    // The run's options with the file's source, output, settings and plan.
    static EncodeJob JobOf(const EncodeJob& runTemplate, const PlannedFile& file);

private:
    EncodeJob template_;
    std::vector<PlannedFile> files_;
};

// What killed runs left beside these outputs (their writers' locks are gone
// with them), one pass over each output folder before the first file: a pass
// at each file's turn made the cost of a file grow with the MP3s beside it.
void SweepOutputFolders(const std::vector<std::string>& outputs);
