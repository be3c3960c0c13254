/*
 * Turns a SourceTags value into lines for a listing and tells whether it holds a field or picture.
 * DescribeTags walks the named text fields through the TextFields table, then ReplayGain, the
 * further entries, the cover, the other pictures and the notes on what was left out, so the order
 * of its steps is the order of the listing. A text field or entry whose value is empty gives no
 * line.
 */
#include "SourceTags.h"

#include "TagFields.h"

#include <algorithm>
#include <cctype>

bool SourceTags::Empty() const
{
    // unreadable is not consulted either, so a caller has to look at it separately.
    return title.empty() && artist.empty() && album.empty() && albumArtist.empty() &&
           track.empty() && disc.empty() && date.empty() && genre.empty() && comment.empty() &&
           composer.empty() && replayGain.empty() && cover.empty() && pictures.empty() &&
           more.empty();
}

namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, which UTF-8 bytes become in a signed char, hence
    // the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string PictureLine(uint32_t type, const std::string& mime, const std::string& description,
                        size_t bytes)
{
    std::string line = "picture: type " + std::to_string(type) + ", " + mime + ", " +
                       std::to_string(bytes) + " bytes";
    if (!description.empty())
        line += ", \"" + description + "\"";
    return line;
}

} // namespace

std::vector<std::string> DescribeTags(const SourceTags& tags)
{
    std::vector<std::string> lines;
    const auto add = [&](const std::string& name, const std::string& value) {
        if (!value.empty())
            lines.push_back(name + ": " + value);
    };
    for (const TextField& field : TextFields)
        add(field.label, tags.*field.member);
    for (const auto& [name, value] : tags.replayGain)
        add(name, value);
    for (const TagEntry& entry : tags.more) {
        std::string values;
        // The values "a" and "b" become "a; b"; an empty first value adds no separator.
        for (const std::string& value : entry.values)
            values += (values.empty() ? "" : "; ") + value;
        // The key "COMMENT" with the description "x" is listed as "comment:x: ...".
        add(Lower(entry.key) + (entry.description.empty() ? "" : ":" + entry.description), values);
    }
    if (!tags.cover.empty())
        lines.push_back("cover: " + tags.coverMime + ", " + std::to_string(tags.cover.size()) +
                        " bytes");
    for (const TagPicture& picture : tags.pictures)
        lines.push_back(PictureLine(picture.type, picture.mime, picture.description, picture.data.size()));
    for (const std::string& what : tags.leftOut)
        lines.push_back("left out: " + what);
    return lines;
}
