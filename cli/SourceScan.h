// Turns the command line's FILE and FOLDER arguments into a list of sources.
#pragma once

#include <string>
#include <vector>

struct ScanResult {
    std::vector<std::string> sources; // in argument order, folders sorted by name
    std::vector<std::string> errors;  // arguments that name nothing readable
};

// Files are taken as given. Folders contribute every file that libsndfile can
// open and every ".wma" (when wma is true): their own files, or their whole
// tree when recursive. MP3 files found in folders are passed over: they are
// usually the outputs of an earlier run. Unreadable folders and symbolic-link
// loops are skipped.
ScanResult ScanSources(const std::vector<std::string>& inputs, bool recursive, bool wma);
