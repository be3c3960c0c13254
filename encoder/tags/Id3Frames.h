// The ID3v2 frames an MP3 gets from its source's tags, built alike when the
// MP3 is tagged and when its tag is checked against them (media module only).
#pragma once

#include "SourceTags.h"

#include <taglib/id3v2tag.h>

#include <string>

TagLib::String Unicode(const std::string& utf8);

// Puts the fields and the cover of tags into id3. The fields TagLib refused,
// in words; empty when it took them all. The caller holds TagLib's turn.
std::string FillId3v2(TagLib::ID3v2::Tag& id3, const SourceTags& tags);
