// zota-cli's album ReplayGain: which files make an album, and their album
// frames once the last of them has ended.
#pragma once

#include "encoder/AlbumGain.h"
#include "CliOptions.h"
#include "encoder/EncodeFile.h"

#include <mutex>
#include <string>
#include <vector>

// The album of source: its folder, or its album artist (else artist) and
// album tags; a source without an album tag is an album of its own.
std::string AlbumKey(AlbumBy by, const std::string& source);

class AlbumFrames {
public:
    // albums and outputs: each file of the run's, in run order. writeFrames
    // false (--no-tags): albums are measured, no frame is written.
    AlbumFrames(const std::vector<std::string>& albums, std::vector<std::string> outputs, bool writeFrames);

    // File index ended with verdict; any thread. Once its album is whole, adds
    // the album frames to each of its MP3s. Returns a warning, naming the MP3,
    // for each that could not take them.
    std::vector<std::string> FileEnded(size_t index, const EncodeVerdict& verdict);

private:
    std::mutex mutex_;
    AlbumGain gain_;
    const std::vector<std::string> outputs_;
    const bool writeFrames_;
};
