/*
 * Turns tag text into valid UTF-8 from two kinds of input: raw bytes, which Qt checks and repairs,
 * and TagLib strings, whose UTF-16 units are paired and encoded here by hand. Both functions set
 * the caller's flag on a replacement and never clear it, so one flag can gather the outcome of
 * several calls.
 */
#include "TextUtf8.h"

#include <QString>
#include <QUtf8StringView>

#include <taglib/tstring.h>

namespace {

void Append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

constexpr char32_t Replacement = 0xFFFD;

} // namespace

std::string ValidUtf8(std::string_view bytes, bool* replaced)
{
    if (QUtf8StringView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
        return std::string(bytes);
    if (replaced)
        *replaced = true;
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

std::string Utf8(const TagLib::String& text, bool* replaced)
{
    std::string out;
    out.reserve(text.size());
    // TagLib keeps UTF-16 code units, one in each wchar_t.
    const auto end = text.end();
    for (auto it = text.begin(); it != end; ++it) {
        const auto unit = char32_t(*it) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const auto next = it + 1;
            // At the end of the text low becomes 0, which is no low surrogate, so a trailing high
            // one falls through to the replacement below.
            const char32_t low = next != end ? char32_t(*next) & 0xFFFF : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                Append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++it;
                continue;
            }
        }
        // Only the unpaired unit is consumed; the one after it is judged by itself in the next
        // turn.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (replaced)
                *replaced = true;
            Append(out, Replacement);
            continue;
        }
        Append(out, unit);
    }
    return out;
}
