// --delete-source for cue sheets: a sheet and its images go only once every
// track cut from them has its complete MP3, and only while they are the
// files the tracks were cut from.
#pragma once

#include "EncodeFile.h"
#include "encoder/source/CueSources.h"

#include <mutex>
#include <string>
#include <vector>

class SheetDeletion {
public:
    // The sheets of the run, with every track each one has.
    explicit SheetDeletion(std::vector<SheetOfTracks> sheets);

    // A file of the run ended (any thread). When it was the last track of a
    // sheet to end and every track of that sheet is complete without a
    // warning, deletes the images and then the sheet. Returns what the
    // user must learn (a sheet kept, naming it and why); "" otherwise.
    std::string Ended(const std::string& source, const EncodeVerdict& verdict);

private:
    struct Sheet {
        SheetOfTracks tracks;
        size_t ended = 0;
        bool whole = true;
    };

    std::mutex mutex_;
    std::vector<Sheet> sheets_;
};
