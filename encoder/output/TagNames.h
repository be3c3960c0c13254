// MP3 paths built from a source's tags: --name '{albumartist|artist}/{album}/{track:02} {title}'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SourceTags;

// What a name may not hold besides '/' and NUL.
enum class NameCharacters {
    Posix,   // anything else goes
    FatNtfs, // also \ : * ? " < > |, control characters and a trailing dot or space
};

class TagNameTemplate {
public:
    // Throws std::invalid_argument, in words, for an unknown field, an
    // unclosed brace, an absolute path, an empty step or a "." or ".." step.
    explicit TagNameTemplate(std::string_view text);

    // The MP3's path relative to the output folder, ending in ".mp3": each
    // step a single name below it whatever the tags hold (a '/', "..", a
    // refused character is replaced by '_'), cut to 255 bytes at a character
    // boundary. A field that is empty, with all its fallbacks, is "Unknown";
    // when every field of the template is so, the path is the source's own
    // name (its folder's and file's fields come from source's path).
    std::string PathFor(const SourceTags& tags, NameCharacters characters,
                        const std::string& source = {}) const;

private:
    enum class Field { Artist, AlbumArtist, Album, Title, Track, Disc, Year, Genre, FileName, Folder, Ext };
    struct Piece {
        std::string literal;       // used when fields is empty
        std::vector<Field> fields; // the first one the tags hold wins
        unsigned width = 0;        // a number is padded with zeros to this
    };
    using Step = std::vector<Piece>;

    struct Named {
        const SourceTags& tags;
        const std::string& source;
    };
    static std::string Value(Field field, const Named& named);
    // found: whether any field of the step had a value.
    std::string StepText(const Step& step, const Named& named, bool& found) const;

    std::vector<Step> steps_; // the folders, then the file name without ".mp3"
};
