/*
 * Builds ID3v2.3 and 2.4 tags as bytes, and takes such tags apart again. For a whole tag, the
 * source's fields are first merged into items, one for each key and description; the Picard table
 * then decides which frame an item becomes, and the pictures come last. The Frames class gathers
 * the finished frames and hides what differs between the two versions: text encoding, string ends
 * and the form of sizes. Keys the table does not know are kept as user text frames. JoinId3v2 puts
 * the tag header in front at the end, when the total size is known.
 */
#include "Id3Render.h"

#include "PicardFields.h"
#include "TagBudget.h"
#include "TagFields.h"

#include <taglib/id3v1tag.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

// The match is exact, case included. Null means the table has no such key, and RenderId3v2 then
// writes a user text frame.
const picard::Field* picard::ByKey(std::string_view key)
{
    for (const Field& field : Fields)
        if (field.key == key)
            return &field;
    return nullptr;
}

namespace {

constexpr std::string_view MusicBrainzOwner = "http://musicbrainz.org";
constexpr const char* DefaultLanguage = "eng";
// Picard's address for ratings of its own, when a source names no user.
constexpr std::string_view RatingUser = "users@musicbrainz.org";

// UTF-8 (valid, as the reading leaves it) as UTF-16LE.
std::string Utf16(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    // Low byte first, to match the FF FE mark that Encoded puts in front.
    const auto put = [&](uint32_t unit) {
        out += char(unit & 0xFF);
        out += char(unit >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = uint8_t(text[i]);
        uint32_t code = c;
        size_t length = 1;
        // The bound in each branch keeps the continuation bytes it reads inside text.
        if (c >= 0xF0 && i + 3 < text.size() + 0) {
            code = (c & 0x07u) << 18 | (uint8_t(text[i + 1]) & 0x3Fu) << 12 |
                   (uint8_t(text[i + 2]) & 0x3Fu) << 6 | (uint8_t(text[i + 3]) & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = (c & 0x0Fu) << 12 | (uint8_t(text[i + 1]) & 0x3Fu) << 6 | (uint8_t(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = (c & 0x1Fu) << 6 | (uint8_t(text[i + 1]) & 0x3Fu);
            length = 2;
        }
        i += length;
        // Code points past 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 | code >> 10);
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

// The lead bytes C2 and C3 cover U+0080 to U+00FF: C3 A9 gives E9. Other bytes each become a
// question mark, so a character of three bytes leaves three of them.
std::string Latin1(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = uint8_t(text[i]);
        if (c < 0x80)
            out += char(c);
        else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && c <= 0xC3)
            out += char((c & 0x03) << 6 | (uint8_t(text[++i]) & 0x3F));
        else
            out += '?';
    }
    return out;
}

// Overwrites four bytes in place, so out must already reach to at + 4.
void PutSize(std::string& out, size_t at, uint64_t size, bool syncSafe)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = syncSafe ? char(size >> (7 * (3 - i)) & 0x7F) : char(size >> (8 * (3 - i)) & 0xFF);
}

// Collects frames of one version in body_, in the order they are added. Version 2.4 gets UTF-8
// (encoding byte 3) with one zero byte as string end; 2.3 gets UTF-16 with a byte order mark
// (encoding byte 1) and two zero bytes.
class Frames {
public:
    Frames(int version, std::string separator) : v4_(version == 4), separator_(std::move(separator)) {}

    // Version 2.3 holds one text a frame: the values joined; 2.4 each apart.
    std::string Texts(const std::vector<std::string>& values) const
    {
        std::string out(1, char(v4_ ? 3 : 1));
        if (v4_) {
            for (size_t i = 0; i < values.size(); ++i)
                out += (i ? std::string(1, '\0') : std::string()) + values[i];
            return out;
        }
        // With "/" as separator, the values Rock and Pop become the single text Rock/Pop.
        std::string joined;
        for (size_t i = 0; i < values.size(); ++i)
            joined += (i ? separator_ : std::string()) + values[i];
        return out + Encoded(joined);
    }
    // A string in the frame's encoding, without its end.
    std::string Encoded(std::string_view text) const
    {
        // Each string gets a byte order mark of its own, so a description and the text after it
        // both start with one.
        return v4_ ? std::string(text) : "\xFF\xFE" + Utf16(text);
    }
    std::string End() const { return v4_ ? std::string(1, '\0') : std::string(2, '\0'); }
    char Encoding() const { return char(v4_ ? 3 : 1); }
    bool V4() const { return v4_; }

    // The id must be four characters long: resizing to ten then leaves the size at bytes 4 to 7
    // and zero flags at 8 and 9. The size counts data without this header.
    void Add(std::string_view id, const std::string& data)
    {
        std::string frame(id);
        frame.resize(10, '\0');
        PutSize(frame, 4, data.size(), v4_);
        body_ += frame;
        body_ += data;
    }
    void Text(std::string_view id, const std::vector<std::string>& values) { Add(id, Texts(values)); }
    void UserText(const std::string& description, const std::vector<std::string>& values)
    {
        if (v4_) {
            std::string data(1, Encoding());
            data += description;
            // Each value is led by a zero byte, which also ends the description: description, 0,
            // first value, 0, second value.
            for (const std::string& value : values)
                data += End() + value;
            Add("TXXX", data);
            return;
        }
        // Texts starts with an encoding byte, but the frame holds just one, at its front, so the
        // second is cut off.
        Add("TXXX", std::string(1, Encoding()) + Encoded(description) + End() + Texts(values).substr(1));
    }
    // COMM and USLT: language, description, text.
    void Described(std::string_view id, const std::string& language, const std::string& description,
                   const std::string& text)
    {
        // The field has a fixed width of three bytes with no end mark; a code of another length
        // would shift the description after it.
        std::string lang = language.size() == 3 ? language : DefaultLanguage;
        Add(id, std::string(1, Encoding()) + lang + Encoded(description) + End() + Encoded(text));
    }
    // TIPL, TMCL (2.4) and IPLS (2.3): role and name after each other.
    void People(std::string_view id, const std::vector<std::pair<std::string, std::string>>& people)
    {
        std::string data(1, Encoding());
        // Every string is ended here, the last name included, unlike the open-ended text of the
        // other frames.
        for (const auto& [role, name] : people)
            data += Encoded(role) + End() + Encoded(name) + End();
        Add(id, data);
    }

    const std::string& Body() const { return body_; }

private:
    bool v4_;
    std::string separator_;
    std::string body_;
};

// One field to be written: its distinct values under a key and description. Keys that come from
// ReplayGain names are in capitals.
struct Item {
    std::string key;
    std::vector<std::string> values;
    std::string description;
    std::string language;
};

// Every field, values of one key and description together, in the order
// given; in time linear in their number, however many a hostile source holds.
std::vector<Item> Items(const SourceTags& tags)
{
    std::vector<Item> items;
    // Position in items for each key and description; seen runs parallel to items and holds the
    // values already taken.
    std::map<std::pair<std::string, std::string>, size_t> index;
    std::vector<std::set<std::string>> seen;
    const auto add = [&](const std::string& key, const std::vector<std::string>& values,
                         const std::string& description, const std::string& language) {
        // The size is taken before the push below, so it is the position the new item gets. When
        // the pair is already known, its item keeps the language it was first given.
        const auto [at, fresh] = index.try_emplace({key, description}, items.size());
        if (fresh) {
            items.push_back({key, {}, description, language});
            seen.emplace_back();
        }
        for (const std::string& value : values)
            if (seen[at->second].insert(value).second)
                items[at->second].values.push_back(value);
    };
    for (const TextField& field : TextFields)
        if (const std::string& value = tags.*field.member; !value.empty())
            add(field.key, {value}, {}, {});
    for (const auto& [name, value] : tags.replayGain) {
        std::string key = name;
        // Capitals let a ReplayGain name merge with an entry of the same key in tags.more.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        add(key, {value}, {}, {});
    }
    for (const TagEntry& entry : tags.more)
        if (!entry.values.empty())
            add(entry.key, entry.values, entry.description, entry.language);
    return items;
}

// Reads exactly count digits from at: "2024-05-17" with 5 and 2 gives 5. Text that is too short or
// holds another character there gives nothing.
std::optional<int> Digits(std::string_view text, size_t at, size_t count)
{
    if (text.size() < at + count)
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(uint8_t(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A rating as POPM's byte: Picard's 0 to 1, five stars or a hundred.
std::optional<int> RatingByte(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "4 stars" stops strtod early and is refused, as are
    // negative values, infinity and NaN.
    if (end == text.c_str() || *end != '\0' || value < 0 || !std::isfinite(value))
        return std::nullopt;
    // The scale is told from the value itself: 0.8, 4 and 80 all give 204. A plain 1 falls in the
    // first range and means the full 255, not one star of five. Above 100 no scale fits, and the
    // -1 leads to no rating.
    double scaled = value <= 1 ? value * 255 : value <= 5 ? value * 51 : value <= 100 ? value * 2.55 : -1;
    if (scaled < 0)
        return std::nullopt;
    return int(std::lround(std::min(scaled, 255.0)));
}

// "name (instrument)" as Vorbis comments hold a performer.
std::pair<std::string, std::string> Performer(const std::string& value)
{
    // "Ann Lee (violin)" has 16 characters with " (" at 7, so the role is the 6 characters from 9
    // and the name the first 7. The search runs from the back, so earlier brackets stay in the
    // name. Without such an ending the role is empty.
    if (value.size() > 2 && value.back() == ')')
        if (const size_t open = value.rfind(" ("); open != std::string::npos)
            return {value.substr(open + 2, value.size() - open - 3), value.substr(0, open)};
    return {"", value};
}

// Writes the front cover first, then the other pictures in their order.
void Pictures(Frames& frames, const SourceTags& tags)
{
    std::vector<TagPicture> all;
    if (!tags.cover.empty())
        all.push_back({tags.coverType, tags.coverMime, tags.coverDescription, tags.cover});
    all.insert(all.end(), tags.pictures.begin(), tags.pictures.end());
    // A tag holds one picture of a description.
    std::set<std::string> descriptions;
    for (const TagPicture& picture : all) {
        std::string description = picture.description;
        // Counts up until the description is new in this tag: a second "Booklet" becomes "Booklet
        // (2)", a second picture without description becomes "(2)".
        for (int n = 2; !descriptions.insert(description).second; ++n)
            description = (picture.description.empty() ? "" : picture.description + " ") + "(" +
                          std::to_string(n) + ")";
        std::string data(1, frames.Encoding());
        // The MIME type is Latin-1 whatever the frame's encoding, so it ends with one zero byte
        // even in version 2.3.
        data += Latin1(picture.mime.empty() ? "image/jpeg" : picture.mime);
        data += '\0';
        // ID3v2 defines picture types 0 to 20; a higher one is written as 0, "other".
        data += char(picture.type > 20 ? 0 : picture.type);
        data += frames.Encoded(description) + frames.End();
        data += picture.data;
        frames.Add("APIC", data);
    }
}

} // namespace

std::string RenderId3v2(const SourceTags& tags, const Mp3TagOptions& options)
{
    const int version = options.id3v24 ? 4 : 3;
    Frames frames(version, options.multiSeparator);
    const std::vector<Item> items = Items(tags);
    // Finds the partner of a number or total. Items with a description are passed over, as they
    // are written under a name of their own.
    const auto find = [&](std::string_view key) -> const Item* {
        for (const Item& item : items)
            if (item.key == key && item.description.empty())
                return &item;
        return nullptr;
    };
    // Gathered through the loop and written after it, since one frame holds all the people of a
    // list.
    std::vector<std::pair<std::string, std::string>> credits;
    std::vector<std::pair<std::string, std::string>> performers;
    std::string movement;
    for (const Item& item : items) {
        // Only these four keys have a frame with room for a description or user. Another key with
        // a description skips the table and becomes a user text frame named KEY:description.
        const picard::Field* field = item.description.empty() || item.key == "COMMENT" || item.key == "LYRICS" ||
                                             item.key == "RATING"
                                         ? picard::ByKey(item.key)
                                         : nullptr;
        if (!field) {
            frames.UserText(item.description.empty() ? item.key : item.key + ":" + item.description, item.values);
            continue;
        }
        const std::string id(field->id3);
        switch (field->frame) {
        case picard::Frame::Text:
            frames.Text(id, item.values);
            break;
        case picard::Frame::UserText:
            frames.UserText(id, item.values);
            break;
        case picard::Frame::V24Text:
            if (frames.V4())
                frames.Text(id, item.values);
            else
                frames.UserText(item.key, item.values);
            break;
        case picard::Frame::Date:
        case picard::Frame::OriginalDate: {
            const bool original = field->frame == picard::Frame::OriginalDate;
            if (frames.V4()) {
                frames.Text(original ? "TDOR" : "TDRC", item.values);
                break;
            }
            const std::string& date = item.values.front();
            const auto year = Digits(date, 0, 4);
            // "2024" and "2024-05" pass; "20240517" has no dash at index 4 and is kept as user
            // text.
            if (!year || (date.size() > 4 && date[4] != '-')) {
                // Not a date 2.3 can hold: kept as it is.
                frames.UserText(item.key, item.values);
                break;
            }
            frames.Text(original ? "TORY" : "TYER", {date.substr(0, 4)});
            const auto month = Digits(date, 5, 2);
            const auto day = Digits(date, 8, 2);
            // TDAT is day then month: "2024-05-17" gives TYER 2024 and TDAT 1705. A date without a
            // day, or with a time after it, keeps just its year.
            if (!original && month && day && date.size() == 10)
                frames.Text("TDAT", {date.substr(8, 2) + date.substr(5, 2)});
            break;
        }
        case picard::Frame::Credit:
            for (const std::string& value : item.values)
                credits.emplace_back(id, value);
            break;
        case picard::Frame::Performer:
            for (const std::string& value : item.values)
                performers.push_back(Performer(value));
            break;
        case picard::Frame::Comment:
        case picard::Frame::Lyrics: {
            std::string text;
            // The frame holds one text, so several values become lines of it.
            for (const std::string& value : item.values)
                text += (text.empty() ? "" : "\n") + value;
            frames.Described(id, item.language, item.description, text);
            break;
        }
        case picard::Frame::RecordingId:
            // The owner string ends with a zero byte; the identifier runs to the frame's end. Only
            // the first value is written.
            frames.Add("UFID", std::string(MusicBrainzOwner) + '\0' + Latin1(item.values.front()));
            break;
        case picard::Frame::Rating:
            for (const std::string& value : item.values) {
                const auto rating = RatingByte(value);
                // A rating that no scale fits is kept as text instead of being lost.
                if (!rating) {
                    frames.UserText("RATING", {value});
                    continue;
                }
                const std::string user = item.description.empty() ? std::string(RatingUser) : item.description;
                frames.Add("POPM", Latin1(user) + '\0' + char(*rating));
            }
            break;
        case picard::Frame::Movement:
            movement = item.values.front();
            // Movement 2 with a total of 4 is written as 2/4.
            if (const Item* total = find("MOVEMENTTOTAL"))
                movement += "/" + total->values.front();
            frames.Text("MVIN", {movement});
            break;
        case picard::Frame::MovementTotal:
            // With a MOVEMENT item present, the case above has already put the total into MVIN.
            if (!find("MOVEMENT"))
                frames.UserText(item.key, item.values);
            break;
        case picard::Frame::Track:
        case picard::Frame::Disc: {
            std::string number = item.values.front();
            const Item* total = find(field->frame == picard::Frame::Track ? "TRACKTOTAL" : "DISCTOTAL");
            // Track 3 with a total of 12 becomes 3/12; a number that already has a slash, such as
            // 3/10, stays as it is.
            if (total && number.find('/') == std::string::npos)
                number += "/" + total->values.front();
            frames.Text(id, {number});
            break;
        }
        case picard::Frame::Total:
            // A total gets a frame of its own only when there is no number to carry it; id3 tells
            // whether it belongs to the track or the disc.
            if (!find(field->id3 == "TRCK" ? "TRACKNUMBER" : "DISCNUMBER"))
                frames.UserText(item.key, item.values);
            break;
        case picard::Frame::Url:
            frames.Add(id, Latin1(item.values.front()));
            // The frame takes one address, so the further values go into a user text frame.
            if (item.values.size() > 1)
                frames.UserText(item.key, {item.values.begin() + 1, item.values.end()});
            break;
        }
    }
    if (frames.V4()) {
        if (!credits.empty())
            frames.People("TIPL", credits);
        if (!performers.empty())
            frames.People("TMCL", performers);
    } else {
        // Version 2.3 has one list for both kinds of people: credits first, then performers with
        // the instrument as their role.
        credits.insert(credits.end(), performers.begin(), performers.end());
        if (!credits.empty())
            frames.People("IPLS", credits);
    }
    Pictures(frames, tags);
    if (frames.Body().empty())
        return {};
    return JoinId3v2(version, frames.Body());
}

// The numbers are read up to the first other character: a date of "2024-05-17" gives 2024, a track
// of "3/12" gives 3, and text without a leading number gives 0.
std::string RenderId3v1(const SourceTags& tags)
{
    const auto text = [](const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); };
    TagLib::ID3v1::Tag v1;
    v1.setTitle(text(tags.title));
    v1.setArtist(text(tags.artist));
    v1.setAlbum(text(tags.album));
    v1.setComment(text(tags.comment));
    v1.setGenre(text(tags.genre));
    v1.setYear(unsigned(std::atoi(tags.date.c_str())));
    v1.setTrack(unsigned(std::atoi(tags.track.c_str())));
    const TagLib::ByteVector bytes = v1.render();
    return std::string(bytes.data(), bytes.size());
}

// The size leaves out the ten header bytes and is sync-safe in both versions, while frame sizes
// are so only in 2.4. The flags stay zero, which SplitId3v2 requires.
std::string JoinId3v2(int version, const std::string& frames)
{
    std::string header = "ID3";
    header += char(version);
    header += '\0';
    header += '\0';
    header.resize(10, '\0');
    PutSize(header, 6, frames.size(), true);
    return header + frames;
}

// A single value is never joined, so the separator given here has no effect.
std::string RenderUserTextFrame(int version, const std::string& description, const std::string& value)
{
    Frames frames(version, "/");
    frames.UserText(description, {value});
    return frames.Body();
}

// Takes tags of version 3 or 4 without header flags, as JoinId3v2 writes them. The version is set
// only after the walk has ended well: callers must look at it first, since a damaged tag returns
// version 0 together with the frames read before the damage.
Id3Frames SplitId3v2(const std::string& tag)
{
    Id3Frames result;
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0 || (tag[3] != 3 && tag[3] != 4) || tag[5] != 0)
        return result;
    const bool v4 = tag[3] == 4;
    size_t at = 10;
    while (at + 10 <= tag.size() && tag[at] != '\0') {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = v4 ? size << 7 | (uint8_t(tag[at + 4 + size_t(i)]) & 0x7F)
                      : size << 8 | uint8_t(tag[at + 4 + size_t(i)]);
        // The loop condition has ensured at + 10 bytes, so the subtraction cannot wrap.
        if (size > tag.size() - at - 10)
            return result;
        result.frames.emplace_back(tag.substr(at, 4), tag.substr(at, 10 + size_t(size)));
        at += 10 + size_t(size);
    }
    result.version = v4 ? 4 : 3;
    return result;
}

std::string UserTextDescription(int version, const std::string& frame)
{
    // Ten header bytes and the encoding byte are the least a frame with text can have.
    if (frame.size() < 11)
        return {};
    const char encoding = frame[10];
    const std::string_view data = std::string_view(frame).substr(11);
    if (encoding == 0 || encoding == 3)
        return std::string(data.substr(0, data.find('\0')));
    // UTF-16: a BOM (or big-endian text for encoding 2), up to two zero bytes on a unit boundary.
    std::string units;
    size_t i = 0;
    // Steps by whole units: in 41 00 00 00 the zeros at 1 and 2 belong to different units, and the
    // end is found at 2.
    for (; i + 1 < data.size(); i += 2) {
        if (data[i] == '\0' && data[i + 1] == '\0')
            break;
        units += data.substr(i, 2);
    }
    // The order assumed without a byte order mark; a mark below overrides it and is removed from
    // the text.
    bool little = encoding == 1 && version >= 3;
    if (units.size() >= 2 && uint8_t(units[0]) == 0xFF && uint8_t(units[1]) == 0xFE) {
        little = true;
        units.erase(0, 2);
    } else if (units.size() >= 2 && uint8_t(units[0]) == 0xFE && uint8_t(units[1]) == 0xFF) {
        little = false;
        units.erase(0, 2);
    } else if (encoding == 2) {
        little = false;
    }
    std::string out;
    for (size_t k = 0; k + 1 < units.size(); k += 2) {
        const uint32_t unit = little ? uint8_t(units[k]) | uint32_t(uint8_t(units[k + 1])) << 8
                                     : uint32_t(uint8_t(units[k])) << 8 | uint8_t(units[k + 1]);
        // Descriptions compared here are plain names: other characters need not be exact.
        out += unit < 0x80 ? char(unit) : '?';
    }
    return out;
}
