// The tags of a cue sheet's track: the sheet's fields over the image's own.
#pragma once

#include "encoder/tags/SourceTags.h"

#include <string>

// For a track path: the image's tags and cover, with album, album artist,
// artist (the track's performer, else the album's), title, track "n/N",
// disc, date, genre, composer, ISRC and barcode (its CATALOG) from the sheet
// where it has them; the
// image's ReplayGain, which is the whole image's, is left out. imageTags
// reads an image's tags.
SourceTags CueTrackTags(const std::string& trackPath,
                        SourceTags (*imageTags)(const std::string& path));
