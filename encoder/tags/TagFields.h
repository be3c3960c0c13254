// The text fields of SourceTags, in the order they are written and listed.
#pragma once

#include "SourceTags.h"

#include <string>

struct TextField {
    const char* key;   // TagLib's property name
    const char* label; // in a listing
    std::string SourceTags::*member;
};
inline constexpr TextField TextFields[] = {
    {"TITLE", "title", &SourceTags::title},
    {"ARTIST", "artist", &SourceTags::artist},
    {"ALBUM", "album", &SourceTags::album},
    {"ALBUMARTIST", "album artist", &SourceTags::albumArtist},
    {"TRACKNUMBER", "track", &SourceTags::track},
    {"DISCNUMBER", "disc", &SourceTags::disc},
    {"DATE", "date", &SourceTags::date},
    {"GENRE", "genre", &SourceTags::genre},
    {"COMMENT", "comment", &SourceTags::comment},
    {"COMPOSER", "composer", &SourceTags::composer},
};

