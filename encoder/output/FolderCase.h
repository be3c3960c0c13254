// Whether a folder tells file names apart by upper and lower case: exFAT,
// vfat, NTFS and many shares do not, so two names that differ only in case
// are one file there.
#pragma once

#include <map>
#include <string>

class FolderCase {
public:
    // Asked of the folder itself or, when it does not exist yet, of its
    // nearest existing parent (a new folder is made on that one's file
    // system). One small hidden file is created and removed the first time
    // each folder is asked; where none can be created the answer is true,
    // the careful one for a writer.
    bool IgnoresCase(const std::string& folder);

private:
    std::map<std::string, bool> known_;
};

// A name as a folder that ignores case compares it: case-folded when it is
// UTF-8, else its ASCII letters made lower-case.
std::string CaseFolded(const std::string& name);
