#include "SourceTags.h"

#include "TagFields.h"

bool SourceTags::Empty() const
{
    return title.empty() && artist.empty() && album.empty() && albumArtist.empty() &&
           track.empty() && disc.empty() && date.empty() && genre.empty() && comment.empty() &&
           composer.empty() && replayGain.empty() && cover.empty();
}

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
    if (!tags.cover.empty())
        lines.push_back("cover: " + tags.coverMime + ", " + std::to_string(tags.cover.size()) +
                        " bytes");
    for (const std::string& what : tags.leftOut)
        lines.push_back("left out: " + what);
    return lines;
}
