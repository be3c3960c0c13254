// The directory panel's folder walk.
#pragma once

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

// Told the new size of the found list after each match, and 0 now and then
// while entries that do not match go by; returning false ends the walk.
using ScanProgress = std::function<bool(qsizetype foundCount)>;

// Appends to found the paths of the regular files in folder (and, when
// recursive, below it) whose names match one of patterns case-sensitively.
// Links to folders are not followed and no folder is entered twice, so loops
// end; folders that cannot be read add nothing; names that the locale cannot
// represent are passed over, since no row could name them. Returns false when
// progress ended the walk.
bool ScanFolder(const QString& folder, const std::vector<std::string>& patterns, QStringList& found,
                bool recursive, const ScanProgress& progress);
