/*
 * Puts the track paths of each cue sheet in a list in the sheet's place and leaves out the images
 * that sheets name. A first pass reads every path and gathers tracks, failures and image
 * identities. A second builds the sources in list order; it must wait for the first, because an
 * image may stand in the list before its sheet.
 */
#include "CueSources.h"

#include "CueAlbum.h"

#include <algorithm>

SheetsAmong ReadSheetsAmong(const std::vector<std::string>& paths, bool htoa,
                            const std::vector<std::string>& elsewhere)
{
    SheetsAmong result;
    std::vector<FileIdentity> images; // named by a sheet of the list, or elsewhere
    for (const std::string& sheet : elsewhere)
        for (const std::string& image : ReadCueAlbum(sheet, false).images)
            images.push_back(FileIdentity::OfPath(image.c_str()));
    std::vector<bool> isSheet(paths.size(), false);
    std::vector<std::vector<std::string>> tracksOf(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        CueAlbumRead read = ReadCueAlbum(paths[i], htoa);
        if (!read.isSheet)
            continue;
        // Set before the album is checked: a sheet that fails has no tracks, and the second pass
        // must not take it for a plain source.
        isSheet[i] = true;
        for (const std::string& image : read.images)
            images.push_back(FileIdentity::OfPath(image.c_str()));
        if (!read.album) {
            result.failures.push_back({paths[i], read.error});
            // Its image, if there, is still the sheet's: not an album in one file.
            continue;
        }
        SheetOfTracks sheet{paths[i], {}, read.album->files};
        for (const CueAlbumTrack& track : read.album->tracks)
            sheet.tracks.push_back(CueTrackPath(paths[i], track.number));
        tracksOf[i] = sheet.tracks;
        result.sheets.push_back(std::move(sheet));
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (isSheet[i]) {
            // Each track keeps the sheet's position: a sheet at 2 with three tracks gives three
            // sources from 2.
            for (std::string& track : tracksOf[i])
                result.sources.push_back({std::move(track), i});
            continue;
        }
        const FileIdentity identity = FileIdentity::OfPath(paths[i].c_str());
        const bool image = std::any_of(images.begin(), images.end(),
                                       [&](const FileIdentity& named) { return named.SameFile(identity); });
        if (!image)
            result.sources.push_back({paths[i], i});
    }
    return result;
}
