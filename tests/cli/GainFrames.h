// The TXXX frames of an MP3 by description, as TagLib reads them: where the
// ReplayGain tests find the gains zota-cli wrote.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <map>
#include <string>

inline std::map<std::string, std::string> GainFrames(const std::string& mp3)
{
    std::map<std::string, std::string> frames;
    TagLib::MPEG::File file(mp3.c_str(), false);
    if (TagLib::ID3v2::Tag* tag = file.ID3v2Tag())
        for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX"))
            if (const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
                frames[text->description().to8Bit(true)] = text->fieldList().back().to8Bit(true);
    return frames;
}
