// An album kept as images and a cue sheet (a ".cue", or the sheet inside a
// FLAC), turned into its tracks: each a run of samples of the images, named
// by a track path "SHEET#NN" that every part of the program takes as the
// track's source.
#pragma once

#include "CueSheet.h"
#include "platform/io/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "SHEET#NN": track NN (00 for the audio before track 1) of the sheet at SHEET.
std::string CueTrackPath(const std::string& sheet, unsigned number);

struct CueTrackRef {
    std::string sheet;
    unsigned number = 0;
};
// The sheet and number of a track path. Only the form is looked at: a file
// that really has such a name is told apart by the reader.
std::optional<CueTrackRef> ParseCueTrackPath(const std::string& path);
// The file a source is kept in: a track's sheet, else path itself.
std::string FileOfSource(const std::string& path);
// A track path that names no file of its own: a cue sheet's track.
bool IsCueTrack(const std::string& path);

bool HasCueExtension(const std::string& path);

struct CueImage {
    std::string path;
    uint64_t frames = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

// Frames of one image.
struct CueSpan {
    size_t image = 0;
    uint64_t first = 0;
    uint64_t frames = 0;
    bool toImageEnd = false; // the span reaches the image's last frame
};

struct CueAlbumTrack {
    unsigned number = 0; // 0: the audio before track 1, with htoa
    std::vector<CueSpan> spans;
    uint64_t frames = 0;
    const CueTrack* cue = nullptr; // null for the audio before track 1
};

struct CueAlbum {
    CueSheet sheet;
    std::vector<CueImage> images; // one for each of the sheet's files
    std::vector<CueAlbumTrack> tracks;
    // The sheet and every image as they were when the album was read, for a
    // deletion that must meet the files the tracks were cut from.
    std::vector<std::pair<std::string, FileIdentity>> files;

    const CueAlbumTrack* Track(unsigned number) const;
};

struct CueAlbumRead {
    std::optional<CueAlbum> album;
    std::string error; // naming the image where one is at fault, not the sheet
    bool isSheet = false; // the path holds a cue sheet, read or not
    // Every image the sheet names, also when it gives no album.
    std::vector<std::string> images;
};

// The album of a ".cue" or of a ".flac" with a sheet inside (isSheet false
// for any other file). Each track runs from its INDEX 01 to the next track's
// INDEX 01 across the images in their order (a pregap ends the track before
// it); with htoa, the audio before track 1's INDEX 01 is a track 0. A sheet
// whose images are missing, unreadable, of different formats, or shorter
// than an index gives no album.
CueAlbumRead ReadCueAlbum(const std::string& path, bool htoa);

// The MP3 name of a track: "NN Title.mp3" ('/' and control characters as
// '_'), "NN.mp3" without a title; "" when path is no cue sheet's track.
std::string CueTrackFileName(const std::string& path);

// How a list names a track: "03 Title (Disc.cue)"; "" when path is no cue
// sheet's track.
std::string CueTrackCaption(const std::string& path);
