/*
 * Counts the ended tracks of each cue sheet and, at the last one, deletes the sheet's files or
 * returns why they are kept. One lock covers the whole of Ended, deletion included, so parallel
 * workers pass through one at a time.
 */
#include "SheetDeletion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Every file the tracks were cut from, unchanged: else none is deleted.
std::string DeleteSheet(const SheetOfTracks& sheet)
{
    for (const auto& [path, atRead] : sheet.files) {
        if (!atRead.Unchanged(FileIdentity::OfPath(path.c_str())))
            return sheet.sheet + ": the cue sheet and its images are kept: " + path +
                   " changed since the tracks were cut from it";
    }
    // The images before the sheet, so that a sheet left behind still names what is left.
    for (size_t i = sheet.files.size(); i-- > 0;) {
        // Walking from the back spares the sheet until last only if it is the first entry of
        // files.
        const std::string& path = sheet.files[i].first;
        // A file already gone counts as deleted; another error ends the loop and leaves the
        // remaining files in place.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return sheet.sheet + ": " + path + " could not be deleted: " + std::strerror(errno);
    }
    return {};
}

} // namespace

SheetDeletion::SheetDeletion(std::vector<SheetOfTracks> sheets)
{
    for (SheetOfTracks& sheet : sheets)
        sheets_.push_back({std::move(sheet), 0, true});
}

std::string SheetDeletion::Ended(const std::string& source, const EncodeVerdict& verdict)
{
    const std::lock_guard lock(mutex_);
    for (Sheet& sheet : sheets_) {
        const auto& tracks = sheet.tracks.tracks;
        if (std::find(tracks.begin(), tracks.end(), source) == tracks.end())
            continue;
        // Only the number of ends is kept, so each track must be reported once.
        ++sheet.ended;
        sheet.whole = sheet.whole && verdict.result == EncodeResult::Complete && verdict.warning.empty();
        if (sheet.ended < tracks.size())
            return {};
        if (!sheet.whole)
            return sheet.tracks.sheet + ": the cue sheet and its images are kept: not every track of it is complete";
        return DeleteSheet(sheet.tracks);
    }
    return {};
}
