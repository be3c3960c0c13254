/*
 * Builds the list of sources from the arguments in two passes. ScanSources first walks the
 * arguments in order, handing folders to one FolderScan that appends to the same ScanResult, and
 * sorts what it rejects into the result's other lists. ReadSheets then replaces each cue sheet
 * with its tracks, which needs the complete list and the sheets the filter turned away, so it must
 * come last.
 */
#include "SourceScan.h"

#include "encoder/source/AudioFormats.h"
#include "encoder/source/CueAlbum.h"
#include "support/RegularFile.h"
#include "encoder/source/FolderWalk.h"
#include "encoder/source/SourceFacts.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

InputProblem Problem(const std::string& path, const std::string& cause)
{
    return {path, path + ": " + cause};
}


bool IsMp3(const std::string& path)
{
    // The size test keeps the pointer from starting before the text; upper and lower case count
    // alike.
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".mp3") == 0;
}

bool IsAudio(const std::string& path)
{
    const SourceDescription source = DescribeSource(path);
    return source.facts && source.facts->channels != 0;
}

class FolderScan {
public:
    FolderScan(bool recursive, const SourceFilter& wanted, ScanResult& result,
               std::vector<std::string>& otherSheets)
        : recursive_(recursive), wanted_(wanted), result_(result), otherSheets_(otherSheets)
    {
    }

    void Scan(const std::string& top, size_t input)
    {
        // One FolderScan serves every folder argument, so the index must be set before the walk,
        // as Consider stamps it on each source.
        input_ = input;
        std::vector<ScannedSource> found;
        FolderWalkEvents events;
        events.file = [&](const std::string& folder, const std::string& relative, const char* name) {
            Consider(folder + '/' + name, relative, found);
            return true;
        };
        events.unreadable = [&](const std::string& folder, const std::string& reason) {
            result_.unreadable.push_back(Problem(folder, reason));
        };
        const FolderWalkResult walk = WalkFolder(top, recursive_, events);
        // Only this folder's finds are sorted, before they join the result, so the order of the
        // arguments themselves is kept.
        std::sort(found.begin(), found.end(),
                  [](const ScannedSource& a, const ScannedSource& b) { return a.path < b.path; });
        result_.sources.insert(result_.sources.end(), found.begin(), found.end());
        if (walk.hasSubfolders && !recursive_)
            result_.foldersWithSubfolders.push_back(top);
    }

private:
    void Consider(const std::string& path, const std::string& relative,
                  std::vector<ScannedSource>& found)
    {
        // Tested before the filter, so an MP3 is listed in notSources even when the filter does
        // not want it, and is not counted in passedOver.
        if (IsMp3(path)) {
            result_.notSources.push_back(path + ": an MP3, taken for the output of an earlier run");
            return;
        }
        if (wanted_ && !wanted_(path)) {
            ++result_.passedOver;
            // A sheet left to another part is still remembered, because ReadSheets needs it to
            // recognise its images.
            if (HasCueExtension(path))
                otherSheets_.push_back(path);
            return;
        }
        std::string error;
        if (!OpenRegularFile(path, error).valid()) {
            result_.unreadable.push_back(Problem(path, error));
            return;
        }
        // The extension is tested first, so a file named as audio is kept without a look at its
        // contents; only other files must prove that they have channels.
        if (HasAudioExtension(path) || IsAudio(path))
            found.push_back({path, relative, input_});
        else
            result_.notSources.push_back(path + ": not audio in a format ZOTA reads");
    }

    const bool recursive_;
    const SourceFilter& wanted_;
    ScanResult& result_;
    std::vector<std::string>& otherSheets_;
    size_t input_ = 0;
};

// The tracks of every sheet take its place, each keeping its sheet's folder
// and input; the images of sheets another shard encodes are no sources here.
void ReadSheets(ScanResult& result, bool htoa, const std::vector<std::string>& otherSheets)
{
    std::vector<std::string> paths;
    for (const ScannedSource& source : result.sources)
        paths.push_back(source.path);
    SheetsAmong among = ReadSheetsAmong(paths, htoa, otherSheets);
    std::vector<ScannedSource> sources;
    for (SheetsAmong::Source& source : among.sources) {
        // source.from indexes paths, which was filled in the order of result.sources, so it fits
        // both. The entry is copied rather than moved because several tracks can come from one
        // sheet and each needs its folder and input.
        ScannedSource scanned = result.sources[source.from];
        scanned.path = std::move(source.path);
        sources.push_back(std::move(scanned));
    }
    result.sources = std::move(sources);
    for (const SheetsAmong::Failure& failure : among.failures)
        result.errors.push_back({failure.sheet, failure.sheet + ": " + failure.reason});
    result.sheets = std::move(among.sheets);
}

} // namespace

ScanResult ScanSources(const std::vector<std::string>& inputs, bool recursive,
                       const SourceFilter& wanted, bool htoa)
{
    ScanResult result;
    std::vector<std::string> otherSheets;
    FolderScan folders(recursive, wanted, result, otherSheets);
    for (size_t index = 0; index < inputs.size(); ++index) {
        const std::string& input = inputs[index];
        std::error_code ec;
        const fs::file_status status = fs::status(input, ec);
        // fs::status follows symbolic links, so a link to a folder given as an argument is
        // scanned. The filter is not asked about the folder itself, only about the files found in
        // it.
        if (fs::is_directory(status)) {
            folders.Scan(input, index);
        } else if (wanted && !wanted(input)) {
            ++result.passedOver; // another part's to report, whatever it is
            if (HasCueExtension(input))
                otherSheets.push_back(input);
        } else if (fs::exists(status)) {
            // A FIFO or device would block the first open that reads it.
            std::string error;
            // A regular file is accepted without being opened, so one that cannot be read stays a
            // source; the open is tried only for other kinds, and its error becomes the message.
            if (fs::is_regular_file(status) || OpenRegularFile(input, error).valid())
                result.sources.push_back({input, {}, index});
            else
                result.errors.push_back(Problem(input, error));
        } else {
            result.errors.push_back(Problem(input, "no such file or folder"));
        }
    }
    ReadSheets(result, htoa, otherSheets);
    return result;
}
