/*
 * Turns a template such as "{artist}/{album}/{title}" into the relative path of an MP3. The
 * constructor parses the text once into steps, one per path component, each a list of literal and
 * field pieces, and throws std::invalid_argument on a mistake. PathFor then fills the steps for
 * one source: StepText joins the pieces, Value fetches each field, and CutAtCharacter and SafeName
 * make the result fit for a file name. PathFor changes nothing in the template, so one serves many
 * sources.
 */
#include "TagNames.h"

#include "encoder/tags/SourceTags.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t NameMax = 255; // bytes in one name on every Linux file system
constexpr std::string_view Extension = ".mp3";
constexpr std::string_view Missing = "Unknown";

// The bytes cut at most max, without splitting a UTF-8 sequence.
std::string CutAtCharacter(std::string text, size_t max)
{
    if (text.size() <= max)
        return text;
    // Steps back while the first byte dropped is a continuation byte. With max 251, 250 letters
    // and a two-byte "é" are cut to 250 bytes, not to half a character.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

bool Refused(unsigned char c, NameCharacters characters)
{
    if (c == '/' || c == '\0')
        return true;
    if (characters == NameCharacters::Posix)
        return false;
    // Bytes from 0x80 up pass, so UTF-8 text stays whole.
    return c < 0x20 || c == 0x7F || std::string_view("\\:*?\"<>|").find(char(c)) != std::string_view::npos;
}

// One name: nothing in it can step into another folder.
std::string SafeName(std::string name, NameCharacters characters, bool folder)
{
    // Replaces byte for byte, so a name already cut to its limit does not grow again.
    for (char& c : name)
        if (Refused(static_cast<unsigned char>(c), characters))
            c = '_';
    if (folder && characters == NameCharacters::FatNtfs)
        // Windows drops them, so two names would meet as one.
        for (size_t i = name.size(); i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); --i)
            name[i - 1] = '_';
    // Only these two whole names have a meaning in a path; "..." or ".hidden" are ordinary names
    // and stay.
    if (name == "." || name == "..")
        name.assign(name.size(), '_');
    return name;
}

// "7/12" -> "7": track and disc numbers without their totals.
std::string NumberPart(const std::string& text)
{
    // Without a slash find gives npos and the whole text is kept. " 7 /12" becomes "7", and a text
    // of spaces becomes empty, which counts as a missing value.
    std::string number = text.substr(0, text.find('/'));
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!number.empty() && space(number.back()))
        number.pop_back();
    number.erase(number.begin(), std::find_if_not(number.begin(), number.end(), space));
    return number;
}

// The first run of four digits: "2019-05-01", "May 2019".
std::string YearPart(const std::string& date)
{
    // Written as i + 4 <= size because size - 4 would wrap for a date shorter than four
    // characters. The run may be part of a longer one: "20190501" gives "2019".
    for (size_t i = 0; i + 4 <= date.size(); ++i)
        if (std::all_of(date.begin() + i, date.begin() + i + 4,
                        [](unsigned char c) { return std::isdigit(c) != 0; }))
            return date.substr(i, 4);
    return {};
}

} // namespace

TagNameTemplate::TagNameTemplate(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, Field>, 11> names{{
        {"artist", Field::Artist},
        {"albumartist", Field::AlbumArtist},
        {"album", Field::Album},
        {"title", Field::Title},
        {"track", Field::Track},
        {"disc", Field::Disc},
        {"year", Field::Year},
        {"genre", Field::Genre},
        {"filename", Field::FileName},
        {"folder", Field::Folder},
        {"ext", Field::Ext},
    }};
    // Throws, so the code after a call to fail relies on the condition it has just ruled out.
    const auto fail = [&](const std::string& why) {
        throw std::invalid_argument("'" + std::string(text) + "': " + why);
    };
    if (text.empty() || text.front() == '/')
        fail("a path below -o is needed, such as '{artist}/{album}/{title}'");

    Step step;
    std::string literal;
    const auto endLiteral = [&] {
        // A piece without fields is a literal; StepText tells the two kinds apart by that.
        if (!literal.empty())
            step.push_back({std::move(literal), {}, 0});
        literal.clear();
    };
    const auto endStep = [&] {
        endLiteral();
        if (step.empty())
            fail("a step between two slashes is empty");
        // Only a step that is purely literal can be judged here. One with a field gets its text
        // per source, where SafeName turns "." and ".." into underscores.
        if (step.size() == 1 && step[0].fields.empty() &&
            (step[0].literal == "." || step[0].literal == ".."))
            fail("'" + step[0].literal + "' steps out of the folder");
        steps_.push_back(std::move(step));
        step.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before single braces, so "{{artist}}" becomes the literal text "{artist}" rather
        // than a field.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c; // "{{" and "}}" stand for the brace itself
            ++i;
        } else if (c == '}') {
            fail("a '}' without its '{' (write '}}' for the character)");
        } else if (c == '/') {
            endStep();
        } else if (c != '{') {
            literal += c;
        } else {
            const size_t close = text.find('}', i);
            if (close == std::string_view::npos)
                fail("a '{' without its '}' (write '{{' for the character)");
            std::string_view spec = text.substr(i + 1, close - i - 1);
            // Moves to the closing brace, and the loop's own step goes past it; a '}' that belongs
            // to a field is thus never taken for a stray one.
            i = close;
            Piece piece;
            if (const size_t colon = spec.find(':'); colon != std::string_view::npos) {
                const std::string_view width = spec.substr(colon + 1);
                // Two digits at most keep the width within 99, and stoul can neither fail nor
                // overflow.
                if (width.empty() || width.size() > 2 ||
                    !std::all_of(width.begin(), width.end(), [](unsigned char d) { return std::isdigit(d); }))
                    fail("'{" + std::string(spec) + "}': after ':' comes a width such as 02");
                piece.width = static_cast<unsigned>(std::stoul(std::string(width)));
                spec = spec.substr(0, colon);
            }
            // Splits the alternatives at '|', in order of preference. "albumartist|artist" gives a
            // bar at 11, then the name from 12 to the end. An empty name, as after a trailing '|',
            // is refused as an unknown field.
            for (size_t start = 0;;) {
                const size_t bar = std::min(spec.find('|', start), spec.size());
                const std::string_view name = spec.substr(start, bar - start);
                const auto known = std::find_if(names.begin(), names.end(),
                                                [&](const auto& entry) { return entry.first == name; });
                if (known == names.end())
                    fail("unknown field '" + std::string(name) +
                         "'; the fields are artist, albumartist, album, title, track, disc, year, "
                         "genre, filename, folder and ext");
                piece.fields.push_back(known->second);
                if (bar == spec.size())
                    break;
                start = bar + 1;
            }
            // The text before the field has to be stored first, or the pieces would change order.
            endLiteral();
            step.push_back(std::move(piece));
        }
    }
    if (text.back() == '/')
        fail("it ends in a folder; the last step names the file");
    // The last step has no slash to end it. This call stores it or throws, so steps_ is never
    // empty after construction and PathFor may use back().
    endStep();
}

std::string TagNameTemplate::Value(Field field, const Named& named)
{
    const SourceTags& tags = named.tags;
    const std::filesystem::path source(named.source);
    switch (field) {
    case Field::Artist: return tags.artist;
    case Field::AlbumArtist: return tags.albumArtist;
    case Field::Album: return tags.album;
    case Field::Title: return tags.title;
    case Field::Track: return NumberPart(tags.track);
    case Field::Disc: return NumberPart(tags.disc);
    case Field::Year: return YearPart(tags.date);
    case Field::Genre: return tags.genre;
    case Field::FileName: return source.stem().string();
    // The name of the folder that holds the source: "/music/Live/a.flac" gives "Live", a bare
    // "a.flac" gives nothing.
    case Field::Folder: return source.parent_path().filename().string();
    case Field::Ext: {
        const std::string ext = source.extension().string();
        // Without the dot, so ".flac" gives "flac".
        return ext.empty() ? ext : ext.substr(1);
    }
    }
    return {};
}

std::string TagNameTemplate::StepText(const Step& step, const Named& named, bool& found) const
{
    std::string text;
    for (const Piece& piece : step) {
        if (piece.fields.empty()) {
            text += piece.literal;
            continue;
        }
        std::string value;
        // The first alternative with a value wins; value stays empty when none has one.
        for (const Field field : piece.fields)
            if (!(value = Value(field, named)).empty())
                break;
        // Only ever set, never cleared, so PathFor learns whether a field in some step had a
        // value.
        found = found || !value.empty();
        if (value.empty())
            value = Missing;
        else if (value.size() < piece.width &&
                 std::all_of(value.begin(), value.end(), [](unsigned char d) { return std::isdigit(d); }))
            value.insert(0, piece.width - value.size(), '0');
        text += value;
    }
    return text;
}

std::string TagNameTemplate::PathFor(const SourceTags& tags, NameCharacters characters,
                                     const std::string& source) const
{
    const Named named{tags, source};
    bool found = false;
    std::string path;
    for (size_t i = 0; i + 1 < steps_.size(); ++i)
        // Cut before the check, so that a cut cannot leave a trailing dot.
        path += SafeName(CutAtCharacter(StepText(steps_[i], named, found), NameMax), characters, true) + '/';
    std::string name = StepText(steps_.back(), named, found);
    // A template of literals alone has no field to find and must not count as untagged.
    const bool anyField =
        std::any_of(steps_.begin(), steps_.end(), [](const Step& step) {
            return std::any_of(step.begin(), step.end(), [](const Piece& p) { return !p.fields.empty(); });
        });
    // "Unknown/Unknown/Unknown" files a whole untagged folder under one name.
    if (anyField && !found && !source.empty()) {
        // The folders go too: the MP3 takes the source's own name, with no folder in front.
        path.clear();
        name = std::filesystem::path(source).stem().string();
    }
    // The extension's four bytes are set aside before the cut, leaving 251 for the name. Trailing
    // dots may stay, since ".mp3" follows them.
    return path + SafeName(CutAtCharacter(name, NameMax - Extension.size()), characters, false) +
           std::string(Extension);
}
