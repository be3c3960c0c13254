// Where each MP3 of a run goes, and what becomes of a name already taken.
#pragma once

#include "CliOptions.h"
#include "SourceScan.h"

#include <set>
#include <string>

// Beside the source without a folder; in folder when flat or for a FILE
// argument; else in folder/<relativeFolder>.
std::string OutputPathFor(const ScannedSource& source, const std::string& folder, bool flat);

// "name (1).mp3", "name (2).mp3", ...: the first that no file has and that
// is not in taken; "" when all MaxRenames are.
inline constexpr unsigned MaxRenames = 9999;
std::string FreeOutputName(const std::string& output, const std::set<std::string>& taken);

// Something, even a dangling link, has this name.
bool NameTaken(const std::string& path);

// Creates the folder of output and those above it up to base, which may
// itself be created when its parent exists. Returns the reason it could not,
// or "" when the folder is there.
std::string MakeOutputFolder(const std::string& base, const std::string& output);
