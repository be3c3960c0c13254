/*
 * Builds a CueSheet from cue text or from the body of a FLAC CUESHEET block, or gives the reason
 * there is none. Text is made UTF-8, cut into lines and then words, and each line changes the
 * parser's state; a track is gathered there until the next TRACK line or the end of the text
 * closes it into the sheet. The binary block is walked by byte offsets, its size checked before
 * each record is read. Both ways keep audio tracks only and refuse a sheet left without one.
 */
#include "CueSheet.h"

#include "CueText.h"

#include <cctype>

namespace {

std::string Upper(std::string_view text)
{
    std::string upper(text);
    // toupper is undefined for negative values other than EOF, so bytes from 0x80 up must pass
    // through unsigned char.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The words of a line: a quoted word runs to its closing quote (or the
// line's end), others to the next blank.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        // A quote opens a quoted word only where a word begins; inside an unquoted word it is an
        // ordinary character. FILE "a b.wav" WAVE gives the three words FILE, a b.wav and WAVE.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            words.emplace_back(line.substr(i + 1, end - i - 1));
            // Steps over the closing quote. Without one, i lands one past the line's size, which
            // ends the loop.
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// "mm:ss:ff" in 75ths of a second; minutes may pass 99.
std::optional<uint64_t> CueTime(const std::string& text)
{
    // Nine digits at most for each part keep the sums far inside 64 bits. "03:25:40" becomes (3 *
    // 60 + 25) * 75 + 40 = 15415.
    uint64_t parts[3] = {};
    size_t part = 0, digits = 0;
    for (const char c : text) {
        if (c == ':') {
            if (digits == 0 || ++part > 2)
                return std::nullopt;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 9) {
            parts[part] = parts[part] * 10 + uint64_t(c - '0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    // Empty first and second parts were refused at their colons; the last one has no colon after
    // it, so its digits are checked here.
    if (part != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= 75)
        return std::nullopt;
    return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

std::optional<unsigned> Number(const std::string& text, unsigned least, unsigned most)
{
    // Three characters at most keep the value from overflowing, while leading zeros still pass:
    // "007" is 7.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

// The rest of a line after its first words, for REM fields that are not quoted.
std::string Joined(const std::vector<std::string>& words, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

// The state of one parse. Run moves the sheet out at its end, so each text needs a Parser of its
// own. A handler that returns false has set error_ through Fail, and Run stops there.
class Parser {
public:
    CueParse Run(std::string_view text)
    {
        size_t start = 0;
        unsigned lineNumber = 0;
        // With <= an empty text still passes as one empty line; after the last line start is size
        // + 1, which ends the loop.
        while (start <= text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            ++lineNumber;
            if (!Line(text.substr(start, end - start)))
                return {std::nullopt, "line " + std::to_string(lineNumber) + ": " + error_};
            // CR LF is one line end, otherwise the line numbers in errors would count double. A
            // lone CR or LF ends a line too.
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        // No TRACK line follows the last track, so it is closed here; its error carries no line
        // number.
        if (!CloseTrack())
            return {std::nullopt, error_};
        if (sheet_.tracks.empty())
            return {std::nullopt, "no audio track"};
        return {std::move(sheet_), {}};
    }

private:
    bool Fail(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    bool Line(std::string_view line)
    {
        const std::vector<std::string> words = Words(line);
        if (words.empty())
            return true;
        const std::string command = Upper(words[0]);
        const std::string first = words.size() > 1 ? words[1] : std::string();
        if (command == "REM")
            return Remark(words);
        if (command == "FILE") {
            if (first.empty())
                return Fail("FILE without a name");
            sheet_.files.push_back(first);
            return true;
        }
        if (command == "TRACK")
            return Track(words);
        if (command == "INDEX")
            return Index(words);
        // The same command fills the album's field before the first TRACK and the track's field
        // after it. A repeated line replaces the earlier value, and one without a value empties
        // it.
        std::string* field = nullptr;
        if (command == "TITLE")
            field = inTrack_ ? &track_.title : &sheet_.title;
        else if (command == "PERFORMER")
            field = inTrack_ ? &track_.performer : &sheet_.performer;
        else if (command == "SONGWRITER")
            field = inTrack_ ? &track_.songwriter : &sheet_.songwriter;
        else if (command == "ISRC" && inTrack_)
            field = &track_.isrc;
        else if (command == "CATALOG")
            field = &sheet_.catalog;
        if (field)
            *field = first;
        // FLAGS, PREGAP and POSTGAP (silence the image does not hold), CDTEXTFILE
        // and what other programs add are no part of the cut.
        return true;
    }

    bool Remark(const std::vector<std::string>& words)
    {
        if (words.size() < 3)
            return true;
        const std::string name = Upper(words[1]);
        // Unquoted values of several words are joined again with single blanks: REM GENRE Hard
        // Rock gives "Hard Rock".
        const std::string value = Joined(words, 2);
        if (name == "GENRE")
            sheet_.genre = value;
        else if (name == "DATE")
            sheet_.date = value;
        else if (name == "DISCNUMBER")
            sheet_.disc = value;
        else if (name == "COMMENT" && !inTrack_)
            sheet_.comment = value;
        return true;
    }

    bool Track(const std::vector<std::string>& words)
    {
        if (sheet_.files.empty())
            return Fail("TRACK before any FILE");
        const std::optional<unsigned> number = words.size() > 1 ? Number(words[1], 1, 99) : std::nullopt;
        if (!number)
            return Fail("TRACK without a number from 1 to 99");
        // The track before must be stored before track_ is overwritten below. If it lacks an INDEX
        // 01, the error names the line of this TRACK.
        if (!CloseTrack())
            return false;
        // Numbers must rise but may leave gaps: 1, 2, 5 passes, a second 5 fails. lastNumber_
        // counts data tracks as well, which sheet_.tracks does not hold.
        if (*number <= lastNumber_ && seenTrack_)
            return Fail("track " + std::to_string(*number) + " after track " + std::to_string(lastNumber_));
        seenTrack_ = true;
        lastNumber_ = *number;
        inTrack_ = true;
        track_ = CueTrack{};
        track_.number = *number;
        // A track without a type counts as audio. Any other type is still parsed and checked, but
        // CloseTrack does not keep it.
        audio_ = words.size() < 3 || Upper(words[2]) == "AUDIO";
        return true;
    }

    bool Index(const std::vector<std::string>& words)
    {
        if (!inTrack_)
            return Fail("INDEX before any TRACK");
        const std::optional<unsigned> number = words.size() > 1 ? Number(words[1], 0, 99) : std::nullopt;
        const std::optional<uint64_t> time = words.size() > 2 ? CueTime(words[2]) : std::nullopt;
        if (!number || !time)
            return Fail("INDEX without a number and a time mm:ss:ff");
        // Cannot wrap below zero: an open track means that Track has seen at least one FILE.
        const size_t file = sheet_.files.size() - 1;
        if (*number == 0) {
            track_.index00 = *time;
        } else if (*number == 1) {
            if (has01_)
                return Fail("a second INDEX 01");
            has01_ = true;
            track_.index01 = *time;
            // The file is taken at INDEX 01, not at TRACK, since a FILE line may stand between the
            // two.
            track_.file = file;
        }
        // Indexes 02 to 99 must be well formed, but nothing of them is kept.
        return true;
    }

    // Does nothing when no track is open, so the first TRACK line can call it too. A data track
    // needs its INDEX 01 as much as an audio one.
    bool CloseTrack()
    {
        if (!inTrack_)
            return true;
        if (!has01_)
            return Fail("track " + std::to_string(track_.number) + " has no INDEX 01");
        if (audio_)
            sheet_.tracks.push_back(std::move(track_));
        // has01_ is cleared with the track, or the next one would pass without an INDEX 01 of its
        // own.
        inTrack_ = has01_ = false;
        return true;
    }

    CueSheet sheet_;
    CueTrack track_;
    bool inTrack_ = false;
    bool has01_ = false;
    bool audio_ = true;
    bool seenTrack_ = false;
    unsigned lastNumber_ = 0;
    std::string error_;
};

// The caller checks that the bytes are there; count may be 8 at most before high bytes are lost.
// The bytes 00 00 01 02 give 258.
uint64_t BigEndian(std::string_view bytes, size_t at, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

// Fixed-width fields end at their first zero byte; control and non-ASCII bytes before it are
// dropped.
std::string Printable(std::string_view field)
{
    std::string text;
    for (const char c : field) {
        if (c == '\0')
            break;
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
            text += c;
    }
    return text;
}

} // namespace

CueParse ParseCueSheet(std::string_view bytes)
{
    return Parser().Run(CueTextToUtf8(bytes));
}

CueParse ParseFlacCueSheetBlock(std::string_view body)
{
    // Catalog 128, lead-in 8, flags and reserved 259, track count 1.
    constexpr size_t HeadBytes = 128 + 8 + 259 + 1;
    // Offset, number, ISRC, flags, reserved bytes and index count: 36 bytes, with the flags at 21
    // and the count at 35.
    constexpr size_t TrackBytes = 8 + 1 + 12 + 1 + 13 + 1;
    constexpr size_t IndexBytes = 8 + 1 + 3;
    if (body.size() < HeadBytes)
        return {std::nullopt, "the CUESHEET block is cut short"};
    CueSheet sheet;
    sheet.sampleUnits = true;
    // One unnamed file, so that each track's default file of 0 is a valid position in files.
    sheet.files.emplace_back();
    sheet.catalog = Printable(body.substr(0, 128));
    const unsigned count = uint8_t(body[HeadBytes - 1]);
    size_t at = HeadBytes;
    for (unsigned t = 0; t < count; ++t) {
        if (at + TrackBytes > body.size())
            return {std::nullopt, "the CUESHEET block is cut short"};
        const uint64_t offset = BigEndian(body, at, 8);
        const unsigned number = uint8_t(body[at + 8]);
        const bool audio = (uint8_t(body[at + 21]) & 0x80) == 0;
        const unsigned indices = uint8_t(body[at + TrackBytes - 1]);
        CueTrack track;
        track.number = number;
        track.isrc = Printable(body.substr(at + 9, 12));
        at += TrackBytes;
        bool has01 = false;
        for (unsigned i = 0; i < indices; ++i) {
            if (at + IndexBytes > body.size())
                return {std::nullopt, "the CUESHEET block is cut short"};
            // Index positions count from the track's offset: offset 1000000 and index 588 give
            // sample 1000588.
            const uint64_t position = offset + BigEndian(body, at, 8);
            const unsigned index = uint8_t(body[at + 8]);
            if (index == 0)
                track.index00 = position;
            if (index == 1 && !has01) {
                track.index01 = position;
                has01 = true;
            }
            // The lead-out's indexes are stepped over as well, since the next record begins only
            // after them.
            at += IndexBytes;
        }
        // The lead-out (170 on a CD, 255 otherwise) ends the last track.
        if (number == 170 || number == 255 || number == 0)
            continue;
        if (!has01)
            return {std::nullopt, "track " + std::to_string(number) + " has no INDEX 01"};
        // Compared with the last audio track kept, so a data track between two audio tracks sets
        // no bound.
        if (!sheet.tracks.empty() && (number <= sheet.tracks.back().number ||
                                      track.index01 <= sheet.tracks.back().index01))
            return {std::nullopt, "track " + std::to_string(number) + " out of order"};
        if (audio)
            sheet.tracks.push_back(std::move(track));
    }
    if (sheet.tracks.empty())
        return {std::nullopt, "no audio track"};
    return {std::move(sheet), {}};
}
