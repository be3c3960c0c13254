// zota-cli --mirror: keeps an MP3 copy of the FOLDER arguments in step under
// -o, with its state in -o/.zota/mirror.db.
#pragma once

#include "BatchRunner.h"
#include "CliOptions.h"

#include <functional>

class RunOutput;
class StopRequest;

// The run's exit status before a stop's: 0 when every source is in step (or
// kept by the rules), 1 when something failed or could not be read.
// defaults: the run's encoder settings; itemOf fits them to each source.
int RunMirror(const CliOptions& options, const TEncoderConfig& defaults,
              const std::function<BatchItem(const PlannedFile&)>& itemOf, const StopRequest& stop,
              RunOutput& output, const MonotonicClock& clock);
