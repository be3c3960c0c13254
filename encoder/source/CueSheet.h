// What a cue sheet says of an album kept as one or more images: the files it
// names, its tracks and where each begins, and the fields of album and track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CueTrack {
    unsigned number = 0;
    size_t file = 0; // of CueSheet::files, where its INDEX 01 lies
    // Positions in that file. Cue times count 75 frames a second; a sheet
    // read from a FLAC CUESHEET block counts samples (CueSheet::sampleUnits).
    uint64_t index01 = 0;
    std::optional<uint64_t> index00; // the pregap's start, when the sheet gives one
    std::string title;
    std::string performer;
    std::string songwriter;
    std::string isrc;
};

struct CueSheet {
    std::vector<std::string> files; // as the FILE lines name them
    std::vector<CueTrack> tracks;   // audio tracks only, in their order
    // Positions are samples, not 75ths of a second.
    bool sampleUnits = false;
    std::string title;
    std::string performer;
    std::string songwriter;
    std::string catalog;
    std::string genre;
    std::string date;
    std::string disc;
    std::string comment;
};

struct CueParse {
    std::optional<CueSheet> sheet;
    std::string error; // why there is no sheet: the line and its fault
};

// The sheet of text (any encoding CueTextToUtf8 knows). A sheet without an
// audio track, a TRACK before any FILE, an INDEX before any TRACK, a track
// without INDEX 01, numbers or times out of order, and an unreadable time
// give no sheet.
CueParse ParseCueSheet(std::string_view bytes);

// The sheet of a FLAC's CUESHEET metadata block (its body, without the block
// header), positions in samples; its one file is the FLAC itself (named "").
CueParse ParseFlacCueSheetBlock(std::string_view body);
