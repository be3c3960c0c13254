/*
 * Gathers the loudness of each album's files as they end and turns it into one gain after the
 * last. The constructor numbers the albums through GroupAlbums and lists their files; FileEnded
 * finds a file's album by that number. The counters have no lock, and a file must be reported just
 * once, or its album completes too early.
 */
#include "AlbumGain.h"

#include <map>

AlbumGroups GroupAlbums(const std::vector<std::string>& albums)
{
    AlbumGroups groups{std::vector<size_t>(albums.size(), std::string::npos), 0};
    std::map<std::string, size_t> found;
    for (size_t i = 0; i < albums.size(); ++i) {
        if (albums[i].empty())
            continue;
        // A name seen before keeps its number, since emplace then inserts nothing: "A", "", "B",
        // "A" gives 0, npos, 1, 0 and a count of 2.
        const auto [at, added] = found.emplace(albums[i], groups.count);
        groups.count += added;
        groups.albumOf[i] = at->second;
    }
    return groups;
}

AlbumGain::AlbumGain(const std::vector<std::string>& albums)
{
    AlbumGroups groups = GroupAlbums(albums);
    albums_.resize(groups.count);
    for (size_t i = 0; i < groups.albumOf.size(); ++i) {
        if (groups.albumOf[i] != std::string::npos)
            albums_[groups.albumOf[i]].files.push_back(i);
    }
    albumOf_ = std::move(groups.albumOf);
}

std::optional<AlbumGain::Whole> AlbumGain::FileEnded(size_t index,
                                                     std::shared_ptr<const TrackLoudness> loudness)
{
    if (index >= albumOf_.size() || albumOf_[index] == std::string::npos)
        return std::nullopt;
    Album& album = albums_[albumOf_[index]];
    if (loudness)
        album.measured.push_back(std::move(loudness));
    else
        album.whole = false;
    // The count comes first in the condition so that failed files advance it too.
    if (++album.ended < album.files.size() || !album.whole)
        return std::nullopt;
    std::vector<const LoudnessMeter*> meters;
    for (const auto& track : album.measured)
        for (const LoudnessMeter& meter : track->meters)
            meters.push_back(&meter);
    const std::optional<ReplayGainValue> value = MeasuredGain(meters);
    album.measured.clear(); // the blocks are no longer needed
    if (!value)
        return std::nullopt;
    return Whole{album.files, *value};
}
