// What a run does with an MP3 name that a file already has, decided for each
// file before the first encode, the same for the window and zota-cli.
#pragma once

#include "FolderCase.h"

#include <map>
#include <set>
#include <string>
#include <vector>

enum class ExistingOutput {
    Skip,      // leave it and pass the source over
    Overwrite, // replace it once the new MP3 is complete
    Rename,    // write "name (1).mp3", "name (2).mp3", ... instead
};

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

// A regular file, or a link to one, has the name: a finished MP3 to keep. An
// output that is its own source is an error the encode reports instead.
bool HoldsFinishedMp3(const std::string& output, const std::string& source);

struct PlacedOutput {
    enum class Kind { Encode, Skip, NoFreeName };
    Kind kind = Kind::Encode;
    std::string output; // where the MP3 goes (Encode), or the MP3 kept (Skip)
};

// Where source's MP3 goes under how, given the names the run gave out so far;
// a name given out is added to planned.
PlacedOutput PlaceOutput(ExistingOutput how, const std::string& source, std::string output,
                         PlannedNames& planned);
