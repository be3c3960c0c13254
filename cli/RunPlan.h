// What a run decided before its first encode: the files to encode and what
// became of the other inputs.
#pragma once

#include "BatchRunner.h"
#include "SourceScan.h"

#include <string>
#include <vector>

struct SkippedSource {
    std::string source;
    std::string output; // the finished MP3 that is already there
};

struct RunPlan {
    std::vector<BatchItem> items; // each with its OutputPlan (clashes)
    EncodeJob job;                // the run's options, the same for every item
    std::vector<SkippedSource> skipped;
    std::vector<InputProblem> failed;
    std::vector<InputProblem> unreadable;
    size_t clashes = 0;
};
