/*
 * Turns outside text into a form that a terminal shows without acting on it, and measures or cuts
 * text by terminal columns. Printable, TextColumns and CutToColumns step through the bytes with
 * the same UTF-8 decoder, so they agree on where a character ends. The measuring functions escape
 * nothing, so text has to go through Printable first.
 */
#include "PrintableText.h"

#include <cstdint>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

// The length of the valid UTF-8 sequence at text[at], with its code point;
// 0 for an overlong form, a surrogate, a value above U+10FFFF or a cut one.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1fu;
        lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0fu;
        lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac starts as 0x2, becomes 0x82 and ends as
        // 0x20ac.
        codePoint = codePoint << 6 | (next & 0x3fu);
    }
    // The lead byte alone cannot rule these out: e0 80 80 decodes to 0, below the 0x800 that three
    // bytes must reach, and f4 90 80 80 gives 0x110000. codePoint is already overwritten here, so
    // callers may use it only when the length is not 0.
    if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

void AppendHex(std::string& out, unsigned char byte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0x0f];
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\\') {
            out += "\\\\";
            ++at;
        } else if (byte < 0x20 || byte == 0x7f) {
            AppendHex(out, byte);
            ++at;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
        } else if (uint32_t codePoint = 0; const size_t length = Utf8Sequence(text, at, codePoint)) {
            // Valid UTF-8, yet still a control character: U+009B arrives as c2 9b and leaves as
            // the text \xc2\x9b.
            if (codePoint <= 0x9f) // C1: an 8-bit CSI or OSC to some terminals
                for (size_t i = 0; i < length; ++i)
                    AppendHex(out, static_cast<unsigned char>(text[at + i]));
            else
                out.append(text, at, length);
            at += length;
        } else {
            // Only this one byte is consumed, so a cut sequence does not swallow what follows it:
            // e2 82 A becomes \xe2\x82A.
            AppendHex(out, byte);
            ++at;
        }
    }
    return out;
}

namespace {

// The code point at text[at] and its length in bytes; a byte that starts no
// valid sequence counts as one character of its own.
std::pair<char32_t, size_t> CodePointAt(std::string_view text, size_t at)
{
    uint32_t point = 0;
    const size_t length = Utf8Sequence(text, at, point);
    return length ? std::pair<char32_t, size_t>{point, length}
                  : std::pair<char32_t, size_t>{static_cast<unsigned char>(text[at]), 1};
}

size_t ColumnsOf(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

} // namespace

size_t TextColumns(std::string_view text)
{
    size_t columns = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [point, length] = CodePointAt(text, at);
        columns += ColumnsOf(point);
        at += length;
    }
    return columns;
}

std::string CutToColumns(std::string_view text, size_t columns)
{
    // One column stays free: 80 columns leave room for 79. With 0 or 1 there is no room, and the
    // test also keeps the unsigned subtraction from wrapping.
    const size_t room = columns > 1 ? columns - 1 : 0;
    size_t used = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto [point, length] = CodePointAt(text, at);
        // A wide character that would only half fit is left out whole, while a combining mark adds
        // 0 and so stays with its letter even when the room is used up.
        if (used + ColumnsOf(point) > room)
            break;
        used += ColumnsOf(point);
        at += length;
    }
    return std::string(text.substr(0, at));
}

size_t TerminalColumns()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}
