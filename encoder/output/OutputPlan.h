// What a batch decides before its first encode: which jobs may write their
// MP3, and which sources are shared by several jobs.
#pragma once

#include <string>
#include <vector>

struct OutputPlan {
    // Not empty: the job is not encoded, and this says why, naming both sources.
    std::string clash;
    // The same without the job's own source in front: what a front end words.
    std::string clashCause;
    // The same source is queued more than once: it is never deleted.
    bool sourceShared = false;
};

// One plan per job, in order. Paths are compared absolute and normalised, with
// links resolved, and as their folders see names: where a folder ignores case
// (probed, see FolderCase), names that differ only in case are one. A job
// whose MP3 is an earlier job's MP3, or any job's source (its own included),
// clashes; the earlier job keeps its output.
std::vector<OutputPlan> PlanOutputs(const std::vector<std::string>& sources,
                                    const std::vector<std::string>& outputs);
