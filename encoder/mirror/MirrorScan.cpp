/*
 * Turns the source folders into the lists a mirror is planned from: an input is first checked and
 * made absolute, then walked, and a file that the walk reports is judged by its name as a source,
 * an extra or neither. Roots, file counts and sources are tied together by the index of the root,
 * so a source can be traced back to the folder it came from. The path test that keeps the
 * destination out of the sources is also open to other code.
 */
#include "MirrorScan.h"

#include "encoder/source/AudioFormats.h"
#include "encoder/source/CueAlbum.h"
#include "encoder/source/FolderWalk.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

bool IsMp3(const char* name)
{
    const size_t length = std::char_traits<char>::length(name);
    // The length test keeps the pointer from starting before a name shorter than the extension.
    return length >= 4 && ::strcasecmp(name + length - 4, ".mp3") == 0;
}

bool IsExtra(const char* name, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        // FNM_PERIOD makes a leading dot match only a dot in the pattern, so "*.jpg" passes over
        // ".cover.jpg".
        return ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0;
    });
}

} // namespace

bool IsBelow(const std::string& path, const std::string& folder)
{
    // The root folder already ends in the slash that the general test looks for after the folder:
    // for "/a" that test would look at 'a'.
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The slash after the prefix is what keeps "/music2/a" from counting as below "/music".
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

MirrorScan ScanMirrorFolders(const std::vector<std::string>& inputs, const std::string& destination,
                             const std::vector<std::string>& extraPatterns)
{
    MirrorScan scan;
    for (const std::string& input : inputs) {
        struct stat info {};
        if (::stat(input.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            scan.errors.push_back(input + ": not a folder (a mirror takes folders)");
            continue;
        }
        const std::string root = AbsoluteLexical(input);
        if (IsBelow(root, destination)) {
            scan.errors.push_back(input + ": inside the destination " + destination);
            continue;
        }
        // A refused input takes no index, so this counts accepted roots and is not the position in
        // inputs.
        const size_t index = scan.roots.size();
        scan.roots.push_back(root);
        scan.filesBelow.push_back(0);
        const size_t first = scan.sources.size();
        FolderWalkEvents events;
        events.file = [&](const std::string& folder, const std::string& relative, const char* name) {
            const std::string absolute = relative.empty() ? root : root + "/" + relative;
            if (IsBelow(absolute, destination))
                return true;
            // Counted before the name is judged, so a folder holding nothing but unrelated files
            // does not look empty; files in the destination are left out.
            ++scan.filesBelow[index];
            const std::string path = absolute + "/" + name;
            (void)folder;
            // Tested before the patterns, so an MP3 is a source even when a pattern would take it
            // as an extra.
            if (IsMp3(name))
                scan.sources.push_back({path, relative, index, true});
            // A mirror keeps each source by its own file: a cue sheet's
            // tracks have none, so the sheet stays what it was before
            // sheets were read (an extra when a pattern takes it).
            else if (HasAudioExtension(name) && !HasCueExtension(name))
                scan.sources.push_back({path, relative, index, false});
            else if (IsExtra(name, extraPatterns))
                scan.extras.push_back({path, absolute});
            return true;
        };
        events.unreadable = [&](const std::string& folder, const std::string& reason) {
            scan.unreadable.push_back(folder + ": " + reason);
        };
        WalkFolder(root, true, events);
        // Only what this root added is sorted, which leaves the roots in the order they were
        // given.
        std::sort(scan.sources.begin() + std::ptrdiff_t(first), scan.sources.end(),
                  [](const MirrorSource& a, const MirrorSource& b) { return a.path < b.path; });
    }
    return scan;
}
