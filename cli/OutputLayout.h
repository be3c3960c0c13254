// Where each MP3 of a run goes, and what becomes of a name already taken.
#pragma once

#include "CliOptions.h"
#include "SourceScan.h"
#include "encoder/output/FolderCase.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Beside the source without a folder; in folder when flat or for a FILE
// argument; else in folder/<relativeFolder>.
std::string OutputPathFor(const ScannedSource& source, const std::string& folder, bool flat);

// The MP3 names a run has given out so far, compared as their folders see
// names: where a folder ignores case, "Song.mp3" has been given with "song.mp3".
class PlannedNames {
public:
    bool Has(const std::string& path);
    void Add(const std::string& path);

private:
    std::set<std::string> exact_;
    std::map<std::string, std::vector<std::string>> folded_; // case-folded -> given as
    FolderCase folders_;
};

// "name (1).mp3", "name (2).mp3", ...: the first that no file has and that
// is not in taken; "" when all MaxRenames are.
inline constexpr unsigned MaxRenames = 9999;
std::string FreeOutputName(const std::string& output, PlannedNames& taken);

// Something, even a dangling link, has this name.
bool NameTaken(const std::string& path);

// Creates the folder of output and those above it up to base, which may
// itself be created when its parent exists. Returns the reason it could not,
// or "" when the folder is there.
std::string MakeOutputFolder(const std::string& base, const std::string& output);
