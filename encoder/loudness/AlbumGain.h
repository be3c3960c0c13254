// An album's gain: measured over its files as each completes, given to them
// once the last one has, and never over an album that was not measured whole.
#pragma once

#include "ReplayGain.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The albums of a run's files (albums[i]: file i's; "" for none), numbered in
// the order they first come: each file's album, npos for a file of none.
struct AlbumGroups {
    std::vector<size_t> albumOf;
    size_t count = 0;
};
AlbumGroups GroupAlbums(const std::vector<std::string>& albums);

class AlbumGain {
public:
    // albums[i]: the album of the run's file i; "" for a file of no album.
    explicit AlbumGain(const std::vector<std::string>& albums);

    struct Whole {
        std::vector<size_t> files; // every file of the album, in run order
        ReplayGainValue value;
    };

    // File index ended: loudness holds its measurement when it is complete,
    // null when it failed, stopped or was not measured. Once every file of
    // its album has ended, each of them complete and measured, returns them
    // with the album's value; otherwise nothing.
    std::optional<Whole> FileEnded(size_t index, std::shared_ptr<const TrackLoudness> loudness);

private:
    struct Album {
        std::vector<size_t> files;
        std::vector<std::shared_ptr<const TrackLoudness>> measured;
        size_t ended = 0;
        bool whole = true;
    };
    std::vector<size_t> albumOf_; // index into albums_, or npos for no album
    std::vector<Album> albums_;
};
