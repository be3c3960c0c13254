// Where each MP3 of a run goes, and what becomes of a name already taken.
#pragma once

#include "CliOptions.h"
#include "SourceScan.h"
#include "encoder/output/ExistingOutput.h"

#include <string>

// Beside the source without a folder; in folder when flat or for a FILE
// argument; else in folder/<relativeFolder>.
std::string OutputPathFor(const ScannedSource& source, const std::string& folder, bool flat);

// Creates the folder of output and those above it up to base, which may
// itself be created when its parent exists. Returns the reason it could not,
// or "" when the folder is there.
std::string MakeOutputFolder(const std::string& base, const std::string& output);
