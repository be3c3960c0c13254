// Tags and front cover of a source, read with TagLib, and their ID3 tag in an MP3.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A field beyond the first values held by name in SourceTags: every other
// value of those and every other field, named as a Vorbis comment names it
// ("MUSICBRAINZ_ARTISTID", "PERFORMER"), as MusicBrainz Picard maps them.
struct TagEntry {
    std::string key;
    std::vector<std::string> values;
    std::string description; // of a comment or lyrics
    std::string language;    // of a comment or lyrics, three letters; empty: unknown
};

struct TagPicture {
    uint32_t type = 3; // the ID3v2 picture type: 3 front cover, 4 back cover, ...
    std::string mime;
    std::string description;
    std::string data;
};

struct SourceTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string track; // "n" or "n/N"
    std::string disc;  // "n" or "n/N"
    std::string date;
    std::string genre;
    std::string comment;
    std::string composer;
    // REPLAYGAIN_TRACK_GAIN and the like, name and value; TXXX frames in the MP3.
    std::vector<std::pair<std::string, std::string>> replayGain;
    std::string coverMime; // e.g. "image/png"; empty when there is no cover
    std::string cover;     // the picture's bytes: the front cover, else the first picture
    uint32_t coverType = 3;
    std::string coverDescription;
    // The source's other pictures, in its order.
    std::vector<TagPicture> pictures;
    // Every further value and field, in the order read.
    std::vector<TagEntry> more;
    // What the source holds that is not above, each in a few words ("the
    // comment (524288000 bytes; ...)"): too large, unreadable or with
    // characters replaced. Empty when the tags were read whole.
    std::vector<std::string> leftOut;
    // Why the tags could not be read at all (their reader is not installed),
    // also in leftOut; empty otherwise. An encode fails on it.
    std::string unreadable;

    bool Empty() const; // no field and no picture; leftOut does not count
};

struct Mp3TagOptions {
    bool enabled = true;
    bool id3v24 = false; // ID3v2.4 instead of ID3v2.3, which more players read
    bool id3v1 = false;  // an ID3v1 tag at the end as well
    // Joins the values of a multi-valued field in ID3v2.3, which holds one
    // text a frame; ID3v2.4 keeps each value apart.
    std::string multiSeparator = "/";
    // A folder image beside the source (cover.jpg, folder.jpg, front.*)
    // becomes the front cover of a source without pictures.
    bool folderCover = false;
};

// Everything the source's tags hold, as UTF-8, found by the file's content
// (FLAC, Ogg, RIFF and AIFF, WMA, MP3). Reading is bounded: a field or a cover
// too large to carry, a tag that cannot be parsed and replaced characters are
// named in leftOut. A file without tags gives an empty result; tags are never
// a reason to fail the encode, unless the module that reads them is missing
// (unreadable). A WAV without tag chunks is read without loading the module.
SourceTags ReadSourceTags(const std::string& path);

// Writes tags into the finished, untagged MP3 at mp3Path: an ID3v2 tag in
// front of the first frame and, when asked, ID3v1 at the end, then checks that
// the audio follows the tag whole. Empty tags write nothing.
// Returns the reason of a failure, empty on success.
std::string WriteMp3Tags(const std::string& mp3Path, const SourceTags& tags,
                         const Mp3TagOptions& options);

// Adds TXXX frames named and valued as entries to the finished MP3 at
// mp3Path, replacing frames of the same names and keeping the rest of its
// tags, its version and its audio. The file is written anew beside it and
// takes its name only when whole, so a failure leaves the MP3 as it was.
// Returns the reason of a failure, empty on success.
std::string AddTagEntries(const std::string& mp3Path,
                          const std::vector<std::pair<std::string, std::string>>& entries);

// The tags as "name: value" lines for a listing, in a fixed order, then
// "left out: ..." for each thing the MP3 would lack.
std::vector<std::string> DescribeTags(const SourceTags& tags);
