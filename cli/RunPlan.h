// What a run decided before its first encode: the files to encode and what
// became of the other inputs.
#pragma once

#include "BatchRunner.h"

#include <string>
#include <vector>

struct SkippedSource {
    std::string source;
    std::string output; // the finished MP3 that is already there
};

// An input that fails or cannot be read before any encode.
struct InputProblem {
    std::string source;
    std::string message; // names the source and the cause
};

struct RunPlan {
    std::vector<BatchItem> items; // each with its OutputPlan (clashes)
    EncodeJob job;                // the run's options, the same for every item
    std::vector<SkippedSource> skipped;
    std::vector<InputProblem> failed;
    std::vector<InputProblem> unreadable;
    size_t clashes = 0;
};
