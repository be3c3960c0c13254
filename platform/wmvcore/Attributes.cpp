/*
 * Answers attribute lookups on an opened FFmpeg container and converts text between UTF-8 and
 * UTF-16 for them. FindFileAttribute tries four names computed from the container's own fields,
 * then the metadata dictionary, and packs either result as typed bytes. The requested name goes to
 * UTF-8 for the dictionary, and the value found comes back as UTF-16. No state is kept between
 * calls.
 */
#include "Attributes.h"

#include <algorithm>
#include <cstring>

#include "FfmpegPtr.h"

namespace {

// Published attribute names and the keys the demuxer files their values under.
struct TagName {
    std::u16string_view published;
    const char* key;
};
// Only a second chance: a name missing here is still found when the dictionary holds it as it
// stands.
constexpr TagName tagNames[] = {
    {u"Title", "title"},
    {u"Author", "artist"},
    {u"Copyright", "copyright"},
    {u"Description", "comment"},
    {u"WM/AlbumTitle", "album"},
    {u"WM/AlbumArtist", "album_artist"},
    {u"WM/Composer", "composer"},
    {u"WM/Genre", "genre"},
    {u"WM/Year", "date"},
    {u"WM/TrackNumber", "track"},
    {u"WM/Language", "language"},
    {u"WM/Publisher", "publisher"},
    {u"WM/EncodedBy", "encoded_by"},
    {u"WM/PartOfSet", "disc"},
    {u"WM/ToolName", "encoder"},
};

// Folds A to Z only; other letters must match exactly. The sizes are compared first because
// std::equal would otherwise read past the end of a shorter b.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// sizeof(T) becomes the attribute's length, so the caller's argument type matters: a BOOL is
// passed as int32_t to give 4 bytes, a QWORD as uint64_t to give 8.
template <typename T>
AttributeValue scalar(WMT_ATTR_DATATYPE type, T value)
{
    AttributeValue result{type, std::vector<uint8_t>(sizeof(T))};
    std::memcpy(result.bytes.data(), &value, sizeof(T));
    return result;
}

AttributeValue text(const char* utf8)
{
    std::u16string value = Utf16FromUtf8(utf8);
    // The size travels in 16 bits: longer texts are cut, keeping their zero.
    value.resize(std::min<size_t>(value.size(), 0x7FFE));
    // 0x7FFE units and this zero make 0x7FFF units, or 65534 bytes, which still fits in 16 bits.
    value.push_back(u'\0');
    AttributeValue result{WMT_TYPE_STRING, std::vector<uint8_t>(value.size() * 2)};
    for (size_t i = 0; i < value.size(); ++i) {
        // Low byte first whatever the host's byte order: 0x0041 is stored as 41 00.
        result.bytes[2 * i] = static_cast<uint8_t>(value[i] & 0xFF);
        result.bytes[2 * i + 1] = static_cast<uint8_t>(value[i] >> 8);
    }
    return result;
}

bool hasStreamOf(const AVFormatContext& format, AVMediaType type)
{
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == type)
            return true;
    return false;
}

} // namespace

uint64_t FileDuration(const AVFormatContext& format)
{
    // FFmpeg counts the container's duration in microseconds, hence the factor 10: 2 s is 2000000
    // there and 20000000 here.
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return static_cast<uint64_t>(format.duration) * 10;
    // Without a container duration the longest stream decides. Each stream has its own time base:
    // 5000 ticks of 1/1000 s become 50000000. Streams of unknown length are passed over, and 0
    // remains when none is known.
    int64_t longest = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest,
                               av_rescale_q(stream->duration, stream->time_base, {1, 10000000}));
    }
    return static_cast<uint64_t>(longest);
}

std::optional<AttributeValue> FindFileAttribute(const AVFormatContext& format,
                                                std::u16string_view name)
{
    // The computed names come before the metadata, so a tag called "Duration" cannot replace them.
    // They give a value even when the container knows none, such as a duration of 0.
    if (equalsIgnoringCase(name, u"Duration"))
        return scalar(WMT_TYPE_QWORD, FileDuration(format));
    if (equalsIgnoringCase(name, u"HasAudio"))
        return scalar(WMT_TYPE_BOOL, int32_t(hasStreamOf(format, AVMEDIA_TYPE_AUDIO) ? 1 : 0));
    if (equalsIgnoringCase(name, u"HasVideo"))
        return scalar(WMT_TYPE_BOOL, int32_t(hasStreamOf(format, AVMEDIA_TYPE_VIDEO) ? 1 : 0));
    // A negative rate would wrap to a huge unsigned number, so it becomes 0.
    if (equalsIgnoringCase(name, u"Bitrate"))
        return scalar(WMT_TYPE_DWORD, static_cast<uint32_t>(std::max<int64_t>(format.bit_rate, 0)));

    // The demuxer keeps the names it has no key for (WM/Year among them) as
    // they stand, so the published name comes first, then the demuxer's key.
    const auto lookUp = [&](const std::string& key) -> const char* {
        // With flags 0 the whole key must match, but its case does not matter. The value returned
        // still belongs to the dictionary; text() makes the copy that leaves this function.
        const AVDictionaryEntry* entry = av_dict_get(format.metadata, key.c_str(), nullptr, 0);
        return entry != nullptr ? entry->value : nullptr;
    };
    const char* value = lookUp(Utf8FromUtf16(name));
    // The null test keeps a value found under the published name. "WM/Year", for example, is asked
    // for as it stands and only then as "date".
    for (const TagName& tag : tagNames)
        if (value == nullptr && equalsIgnoringCase(name, tag.published))
            value = lookUp(tag.key);
    if (value == nullptr)
        return std::nullopt;
    return text(value);
}

std::u16string Utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    // The byte count is enough room: one to three bytes give one unit, four bytes give two, and a
    // bad byte gives one.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t code = 0xFFFD;
        size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            // Length 0 marks a byte that cannot start a sequence, such as a stray continuation
            // byte; it is replaced below.
            length = 0;
        }
        // Checking the length before the loop keeps text[i + k] inside the input when a sequence
        // is cut off at the end.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // Only the lead byte is consumed, so decoding picks up again at the very next byte: E2
            // 41 gives U+FFFD and then "A".
            code = 0xFFFD;
            length = 1;
        }
        if (code >= 0x10000) {
            // Splits the code into two halves of ten bits: 0x1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high half counts only with a low half right after it; D83D DE00 joins to 0x1F600. The
        // bound on i + 1 is tested before the next unit is read.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half, on top of the loop's own step.
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // A half without its partner has no valid UTF-8 form, so the replacement character
            // stands in for it.
            code = 0xFFFD;
        }
        // The size of the code picks one to four bytes; 0x20AC takes the three-byte form E2 82 AC.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}
