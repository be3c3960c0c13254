// What a list of sources becomes once its cue sheets are read: each sheet
// (a ".cue", a FLAC with a sheet inside) gives its tracks in its place, and
// the images the sheets name are no sources of their own.
#pragma once

#include "platform/io/FileIdentity.h"

#include <string>
#include <utility>
#include <vector>

struct SheetOfTracks {
    std::string sheet;
    std::vector<std::string> tracks; // track paths, in order
    // The sheet and its images as they were read, for their deletion.
    std::vector<std::pair<std::string, FileIdentity>> files;
};

struct SheetsAmong {
    struct Source {
        std::string path; // a track path, or a path of the list as it was
        size_t from = 0;  // the position in the list it came from
    };
    std::vector<Source> sources;
    struct Failure {
        std::string sheet;
        std::string reason; // naming the image where one is at fault
    };
    std::vector<Failure> failures; // the sheets that give no tracks
    std::vector<SheetOfTracks> sheets;
};

// htoa: the audio before track 1 is a track 00 of its own. The images of
// elsewhere's sheets (another shard's) are left out too; those give no tracks.
SheetsAmong ReadSheetsAmong(const std::vector<std::string>& paths, bool htoa,
                            const std::vector<std::string>& elsewhere = {});
