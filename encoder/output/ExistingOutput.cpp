/*
 * Decides for one source at a time whether its MP3 is encoded, skipped or given a numbered name.
 * PlaceOutput looks at the disk and at the names in planned, and adds a name there only when it
 * returns Encode, so one PlannedNames has to go through all calls of a run in order. Skip looks at
 * the disk alone.
 */
#include "ExistingOutput.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

bool NameTaken(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool HoldsFinishedMp3(const std::string& output, const std::string& source)
{
    struct stat status {};
    std::error_code ec;
    // With ec an error in equivalent() gives false instead of throwing, so an output that cannot
    // be compared counts as finished.
    return ::stat(output.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           !fs::equivalent(output, source, ec);
}

bool PlannedNames::Has(const std::string& path)
{
    if (exact_.count(path))
        return true;
    // Only a name that folds alike sends its folder to be probed.
    const auto alike = folded_.find(CaseFolded(path));
    return alike != folded_.end() && !alike->second.empty() &&
           folders_.IgnoresCase(fs::path(path).parent_path().string());
}

void PlannedNames::Add(const std::string& path)
{
    if (exact_.insert(path).second)
        folded_[CaseFolded(path)].push_back(path);
}

std::string FreeOutputName(const std::string& output, PlannedNames& taken)
{
    // The last four characters go unchecked: "a/Song.mp3" gives "a/Song", then "a/Song (1).mp3".
    const std::string stem = output.substr(0, output.size() - 4); // without ".mp3"
    for (unsigned n = 1; n <= MaxRenames; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ").mp3";
        if (!taken.Has(candidate) && !NameTaken(candidate))
            return candidate;
    }
    return {};
}

PlacedOutput PlaceOutput(ExistingOutput how, const std::string& source, std::string output,
                         PlannedNames& planned)
{
    if (how == ExistingOutput::Skip && HoldsFinishedMp3(output, source))
        return {PlacedOutput::Kind::Skip, std::move(output)};
    if (how == ExistingOutput::Rename && (planned.Has(output) || NameTaken(output))) {
        std::string free = FreeOutputName(output, planned);
        if (free.empty())
            return {PlacedOutput::Kind::NoFreeName, std::move(output)};
        output = std::move(free);
    }
    // Overwrite registers its name too, so a later Rename avoids it before the file exists.
    planned.Add(output);
    return {PlacedOutput::Kind::Encode, std::move(output)};
}
