// --check: each planned source's MP3 held against the source as it is now,
// no encode; one line per file and a summary.
#pragma once

#include "BatchRunner.h"
#include "CliOptions.h"

#include <vector>

class RunOutput;
class StopRequest;

// Checks items on up to jobs threads and prints their lines in the items'
// order. True when every MP3 is ok.
bool RunCheck(const std::vector<BatchItem>& items, const CliOptions& options, unsigned jobs,
              const StopRequest& stop, RunOutput& output);
