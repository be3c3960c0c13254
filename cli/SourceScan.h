// Turns the command line's FILE and FOLDER arguments into a list of sources.
#pragma once

#include "encoder/source/CueSources.h"

#include <functional>
#include <string>
#include <vector>

struct ScannedSource {
    std::string path;
    // The folder that holds it, relative to the FOLDER argument it was found
    // under ("" directly in it, and for FILE arguments).
    std::string relativeFolder;
    size_t input = 0; // the position of its FILE or FOLDER among the inputs
};

// An input that fails or cannot be read before any encode.
struct InputProblem {
    std::string source;
    std::string message; // names the source and the cause
};

struct ScanResult {
    std::vector<ScannedSource> sources; // in argument order, folders sorted by name
    std::vector<InputProblem> errors;     // arguments that name nothing readable
    std::vector<InputProblem> unreadable; // files and folders of a scan that could not be read
    std::vector<std::string> foldersWithSubfolders; // scanned without -r, subfolders left out
    size_t passedOver = 0; // paths the filter did not want
    // "PATH: reason" for each file of a scanned folder that is not taken as a source.
    std::vector<std::string> notSources;
    // The cue sheets among the sources, whose tracks took their places.
    std::vector<SheetOfTracks> sheets;
};

// Says whether a path (as given, or found below a FOLDER argument) is wanted;
// asked before a file is opened.
using SourceFilter = std::function<bool(const std::string&)>;

// Files are taken as given. Folders contribute every file whose extension
// names an audio format (WMA among them), readable or not, so that one that
// cannot be read (or a WMA without its reader) fails on its turn instead of
// vanishing, and every other file that libsndfile can open: their own files,
// or their whole tree when recursive.
// MP3 files found in folders are passed over: they are usually the outputs of
// an earlier run. Every file passed over is in notSources with its reason.
// Symbolic links to folders are not followed, so link loops cannot trap the scan.
// A cue sheet, given or found, gives its tracks (with htoa the audio before
// track 1 too) and its images are no sources; a sheet that gives no tracks
// is an error naming it.
ScanResult ScanSources(const std::vector<std::string>& inputs, bool recursive,
                       const SourceFilter& wanted = {}, bool htoa = false);
