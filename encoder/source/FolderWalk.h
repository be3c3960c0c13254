// The one walk over a folder's files, for the window's folder scan and for
// zota-cli's scan of FOLDER arguments.
#pragma once

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

struct FolderWalkEvents {
    // A regular file, or a link to one, named name in folder (the walk's root
    // or a folder below it); relativeFolder is that folder relative to the
    // root, "" for the root itself. Returning false ends the walk.
    std::function<bool(const std::string& folder, const std::string& relativeFolder,
                       const char* name)>
        file;
    // A folder that could not be read, and why.
    std::function<void(const std::string& folder, const std::string& reason)> unreadable;
    // Called now and then while entries go by; returning false ends the walk.
    std::function<bool()> tick;
};

struct FolderWalkResult {
    bool complete = true;       // false when an event ended the walk
    bool hasSubfolders = false; // the root holds folders (entered only when recursive)
};

// Visits the files of root and, when recursive, of the folders below it, in
// directory order. Links to folders are not followed and no folder is entered
// twice, so loops end; devices, pipes and sockets are passed over unopened.
FolderWalkResult WalkFolder(const std::string& root, bool recursive, const FolderWalkEvents& events);

// Told the new size of the found list after each match, and 0 now and then
// while entries that do not match go by; returning false ends the walk.
using ScanProgress = std::function<bool(qsizetype foundCount)>;

// Appends to found the paths of the regular files in folder (and, when
// recursive, below it) whose names match one of patterns case-sensitively.
// Folders that cannot be read add nothing; names that the locale cannot
// represent are passed over, since no row could name them. Returns false when
// progress ended the walk.
bool ScanFolder(const QString& folder, const std::vector<std::string>& patterns, QStringList& found,
                bool recursive, const ScanProgress& progress);

// path made absolute against the working folder, "." and ".." steps and
// doubled or trailing slashes removed; links are not resolved.
std::string AbsoluteLexical(const std::string& path);
