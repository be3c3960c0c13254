#include "CueTags.h"

#include "CueAlbum.h"

namespace {

void Over(std::string& field, const std::string& value)
{
    if (!value.empty())
        field = value;
}

// A field by the name taggers give it, in place of the image's.
void OverEntry(std::vector<TagEntry>& entries, const std::string& key, const std::string& value)
{
    if (value.empty())
        return;
    std::erase_if(entries, [&](const TagEntry& entry) { return entry.key == key; });
    entries.push_back({key, {value}, {}, {}});
}

} // namespace

SourceTags CueTrackTags(const std::string& trackPath, SourceTags (*imageTags)(const std::string& path))
{
    const std::optional<CueTrackRef> ref = ParseCueTrackPath(trackPath);
    if (!ref)
        return {};
    const CueAlbumRead read = ReadCueAlbum(ref->sheet, ref->number == 0);
    if (!read.album)
        return {};
    const CueAlbum& album = *read.album;
    const CueAlbumTrack* track = album.Track(ref->number);
    if (!track || track->spans.empty())
        return {};
    SourceTags tags = imageTags(album.images[track->spans.front().image].path);
    tags.replayGain.clear();
    const CueSheet& sheet = album.sheet;
    Over(tags.album, sheet.title);
    Over(tags.albumArtist, sheet.performer);
    Over(tags.genre, sheet.genre);
    Over(tags.date, sheet.date);
    Over(tags.disc, sheet.disc);
    Over(tags.composer, sheet.songwriter);
    // The image's title and track number are the whole image's.
    tags.title.clear();
    tags.track = std::to_string(track->number) + '/' + std::to_string(sheet.tracks.back().number);
    Over(tags.artist, sheet.performer);
    // A sheet's CATALOG is the disc's Media Catalog Number: its UPC/EAN.
    OverEntry(tags.more, "BARCODE", sheet.catalog);
    if (track->cue) {
        Over(tags.title, track->cue->title);
        Over(tags.artist, track->cue->performer);
        Over(tags.composer, track->cue->songwriter);
        OverEntry(tags.more, "ISRC", track->cue->isrc);
    }
    return tags;
}
