// The fields of a RIFF INFO list that carry over into an MP3, with the tag
// each fills.
#pragma once

#include <array>
#include <utility>

inline constexpr std::array<std::pair<const char*, const char*>, 8> InfoFields{{{"INAM", "TITLE"},
                                                                                 {"IART", "ARTIST"},
                                                                                 {"IPRD", "ALBUM"},
                                                                                 {"ICMT", "COMMENT"},
                                                                                 {"IGNR", "GENRE"},
                                                                                 {"ICRD", "DATE"},
                                                                                 {"IPRT", "TRACKNUMBER"},
                                                                                 {"ITRK", "TRACKNUMBER"}}};
