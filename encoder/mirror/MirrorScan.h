// What a mirror finds in its source folders: the audio to mirror, the MP3s
// among it and the extras beside it, found by their names alone.
#pragma once

#include <string>
#include <vector>

struct MirrorSource {
    std::string path;           // absolute
    std::string relativeFolder; // of its folder below its root; "" in the root itself
    size_t root = 0;
    bool mp3 = false;
};

struct MirrorExtra {
    std::string path;   // absolute
    std::string folder; // the absolute folder that holds it
};

struct MirrorScan {
    std::vector<std::string> roots;       // the FOLDER arguments, absolute
    std::vector<size_t> filesBelow;       // by root: every file found below it, of any kind
    std::vector<MirrorSource> sources;    // sorted by path within each root
    std::vector<MirrorExtra> extras;
    std::vector<std::string> unreadable;  // "FOLDER: reason"
    std::vector<std::string> errors;      // arguments that are no folder
};

// Walks each folder of inputs whole, passing over the destination's own tree
// (a destination inside a source folder is never taken for sources); extras
// are the files whose names match one of the patterns, case ignored.
MirrorScan ScanMirrorFolders(const std::vector<std::string>& inputs, const std::string& destination,
                             const std::vector<std::string>& extraPatterns);

// path lies below folder (both absolute and normalised), or is it.
bool IsBelow(const std::string& path, const std::string& folder);
