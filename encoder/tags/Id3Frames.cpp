/*
 * Turns a source's text fields, ReplayGain values and front cover into frames of a TagLib ID3v2
 * tag. The texts go in first, through one property map; if TagLib refuses any of them, the filling
 * stops there and the cover is not added.
 */
#include "Id3Frames.h"

#include "TagFields.h"
#include "TextUtf8.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/tpropertymap.h>

#include <memory>

TagLib::String Unicode(const std::string& s)
{
    return TagLib::String(s, TagLib::String::UTF8);
}

namespace {

TagLib::PropertyMap ToProperties(const SourceTags& tags)
{
    TagLib::PropertyMap map;
    // An empty value is left out of the map, so a missing field gives no entry instead of a blank
    // one.
    const auto put = [&](const char* key, const std::string& value) {
        if (!value.empty())
            map.insert(key, TagLib::StringList(Unicode(value)));
    };
    for (const TextField& field : TextFields)
        put(field.key, tags.*field.member);
    for (const auto& [name, value] : tags.replayGain)
        put(name.c_str(), value);
    return map;
}

} // namespace

std::string FillId3v2(TagLib::ID3v2::Tag& id3, const SourceTags& tags)
{
    const TagLib::PropertyMap rejected = id3.setProperties(ToProperties(tags));
    if (!rejected.isEmpty())
        return Utf8(rejected.toString());
    if (!tags.cover.empty()) {
        auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(Unicode(tags.coverMime));
        picture->setPicture(TagLib::ByteVector(tags.cover.data(), static_cast<unsigned int>(tags.cover.size())));
        id3.addFrame(picture.release()); // the tag owns its frames
    }
    return {};
}
