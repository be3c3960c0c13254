// Album ReplayGain for both front ends: which files make an album, and their
// album frames once the last of them has ended.
#pragma once

#include "AlbumGain.h"
#include "encoder/run/EncodeFile.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// What makes files one album for its gain.
enum class AlbumBy {
    Folder, // the files of one source folder
    Tag,    // album artist (else artist) and album tags; no album tag: an album of its own
    Auto,   // the tags when the file has an album tag, else its folder
};

// The album of source as by groups them. Tags cannot make two albums' keys
// equal, whatever characters they hold, nor a folder's key equal a tag's.
std::string AlbumKey(AlbumBy by, const std::string& source);

class AlbumFrames {
public:
    // albums: the album of each file of the run's plan, in run order: first
    // the files the run encodes, whose MP3s are outputs, then the files it
    // does not encode (skipped, failed before any encode), whose albums get
    // no frames. writeFrames false (--no-tags): albums are measured, no frame
    // is written. stopped: the run's stop, which ends the rewrites too.
    AlbumFrames(const std::vector<std::string>& albums, std::vector<std::string> outputs, bool writeFrames,
                std::function<bool()> stopped);

    struct Settled {
        size_t file;
        std::string warning; // names the MP3 that lacks the album frames; "" when none
    };

    // File index ended with verdict; any thread. A file of an album that may
    // still get its frames waits for them: the files returned are those whose
    // report is due now (index itself, or the whole album once it is settled),
    // each with its warning. Once an album is whole, adds the album frames to
    // each of its MP3s first.
    std::vector<Settled> FileEnded(size_t index, const EncodeVerdict& verdict);

    // The files still waiting once the run is over: a stop kept one of their
    // album from ending, so the album gets no frames.
    std::vector<size_t> Waiting();

private:
    struct Album {
        size_t files = 0;
        size_t ended = 0;
        bool open = true; // every file ended so far is complete, none is left out of the run
        std::vector<size_t> waiting;
    };

    std::mutex mutex_;
    AlbumGain gain_;
    std::vector<size_t> albumOf_; // index into albums_, or npos for no album
    std::vector<Album> albums_;
    const std::vector<std::string> outputs_;
    const bool writeFrames_;
    const std::function<bool()> stopped_;
};
