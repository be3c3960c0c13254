/*
 * Turns the bytes of a cue sheet into UTF-8, whatever of the known encodings they are in. A byte
 * order mark decides first, then the pattern of zero bytes that UTF-16 leaves; what remains is
 * kept if it is valid UTF-8 and read as Windows-1252 if not. The order matters, since each later
 * test accepts more than it should of the earlier encodings.
 */
#include "CueText.h"

#include <array>
#include <cstdint>

namespace {

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        // U+00E9 becomes 0xc3 0xa9: the upper bits go in the lead byte, the low six in the next.
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

bool ValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = uint8_t(text[i]);
        size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            // Continuation bytes, 0xc0 and 0xc1 (which could only begin overlong forms) and
            // anything above 0xf4 cannot begin a character.
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
            (length == 4 && (code < 0x10000 || code > 0x10ffff)))
            return false;
        i += length;
    }
    return true;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](size_t at) {
        const auto first = uint8_t(bytes[at]), second = uint8_t(bytes[at + 1]);
        return char16_t(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    // An odd last byte is no whole unit and is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t high = unit(i);
        if (high >= 0xd800 && high <= 0xdbff && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xdc00 && low <= 0xdfff) {
                // Each surrogate carries ten bits: 0xd83d 0xde00 gives 0x10000 + 0xf400 + 0x200 =
                // U+1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(high) - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes the replacement character, and the unit after it
        // is read on its own.
        AppendUtf8(out, high >= 0xd800 && high <= 0xdfff ? char32_t(0xfffd) : char32_t(high));
    }
    return out;
}

std::string FromWindows1252(std::string_view bytes)
{
    // 0x80..0x9f; the unassigned ones keep their Latin-1 (C1) code points.
    static constexpr std::array<char16_t, 32> High = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        AppendUtf8(out, byte >= 0x80 && byte < 0xa0 ? char32_t(High[byte - 0x80]) : char32_t(byte));
    }
    return out;
}

// Without a mark, UTF-16 shows as ASCII with a zero byte beside each
// character: on the odd bytes little-endian, on the even ones big-endian.
int Utf16Guess(std::string_view bytes)
{
    size_t even = 0, odd = 0;
    const size_t pairs = bytes.size() / 2;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        even += bytes[i] == 0;
        odd += bytes[i + 1] == 0;
    }
    // Keeps an empty or one-byte text from being judged by counts of nothing.
    if (pairs == 0)
        return 0;
    // Zeros must fill more than half of one side and less than an eighth of the other. "REM"
    // little-endian has 3 pairs, 3 odd zeros and no even ones: 6 > 3 and 0 < 3.
    if (odd * 2 > pairs && even * 8 < pairs)
        return 1; // little-endian
    if (even * 2 > pairs && odd * 8 < pairs)
        return 2; // big-endian
    return 0;
}

} // namespace

std::string CueTextToUtf8(std::string_view bytes)
{
    if (bytes.starts_with("\xef\xbb\xbf"))
        bytes.remove_prefix(3);
    else if (bytes.starts_with("\xff\xfe"))
        return FromUtf16(bytes.substr(2), false);
    else if (bytes.starts_with("\xfe\xff"))
        return FromUtf16(bytes.substr(2), true);
    else if (const int guess = Utf16Guess(bytes))
        return FromUtf16(bytes, guess == 2);
    // Must follow the UTF-16 guess, as ASCII with zero bytes between is valid UTF-8 too.
    if (ValidUtf8(bytes))
        return std::string(bytes);
    // Comes last because it gives a character for any byte and so cannot fail.
    return FromWindows1252(bytes);
}
