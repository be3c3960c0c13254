/*
 * Walks a Vorbis comment block in which each field is a length followed by NAME=value. The start
 * of a field is read to find its name, and the budget is asked before the rest is loaded, so a
 * refused field is skipped without being held in memory. Every path on to the next field must
 * first use up the whole of this one, because the next length is read from wherever the reader
 * stands. A block that breaks off ends the loop, and the fields gathered until then are returned.
 */
#include "VorbisComments.h"

#include "SpanReader.h"
#include "TagBudget.h"
#include "TextUtf8.h"

#include <taglib/tbytevector.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

namespace {

// Longer keys are not worth a look: no field anyone reads has one.
constexpr size_t MaxKeyBytes = 128;

bool ReadLE32(SpanReader& in, uint32_t& value)
{
    uint8_t bytes[4];
    if (!in.Read(bytes, sizeof bytes))
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
    return true;
}

// The result is built with its size, since decoded images contain zero bytes.
std::string Decode64(const std::string& text)
{
    const TagLib::ByteVector decoded =
        TagLib::ByteVector::fromBase64(TagLib::ByteVector(text.data(), unsigned(text.size())));
    return std::string(decoded.data(), decoded.size());
}

// The picture block stores its type big-endian, unlike the little-endian lengths around it. Fewer
// than four bytes give type 0.
uint32_t PictureType(const std::string& block)
{
    if (block.size() < 4)
        return 0;
    return uint32_t(uint8_t(block[0])) << 24 | uint32_t(uint8_t(block[1])) << 16 |
           uint32_t(uint8_t(block[2])) << 8 | uint8_t(block[3]);
}

} // namespace

VorbisFields ReadVorbisComments(SpanReader& in, TagBudget& budget)
{
    VorbisFields result;
    uint32_t vendor = 0;
    uint32_t count = 0;
    if (!ReadLE32(in, vendor) || !in.Skip(vendor) || !ReadLE32(in, count))
        return result;
    // A count beyond the bytes left ends with them.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        // Checked before anything is sized by length, so a false length cannot ask for more memory
        // than the block has bytes.
        if (!ReadLE32(in, length) || length > in.Remaining())
            break;
        std::string head(std::min<size_t>(length, MaxKeyBytes), '\0');
        if (!in.Read(head.data(), head.size()))
            break;
        const size_t equals = head.find('=');
        uint64_t rest = length - head.size();
        // Also met by an empty field and by one whose first 128 bytes hold no equals sign.
        if (equals == std::string::npos) {
            in.Skip(rest);
            continue;
        }
        std::string key = head.substr(0, equals);
        std::string name = key; // for the notes
        // A description after the name ("COMMENT:Liner notes") keeps its case.
        std::transform(key.begin(), key.begin() + std::ptrdiff_t(std::min(key.find(':'), key.size())), key.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        std::string value = head.substr(equals + 1);
        // The head may already hold part of the value. For a 200-byte field starting "TITLE=",
        // head takes 128 bytes, had is 122, rest is 72 and valueBytes is 194.
        const size_t had = value.size();
        const uint64_t valueBytes = had + rest;
        const bool picture = key == "METADATA_BLOCK_PICTURE";
        if (picture || key == "COVERART") {
            // The type sits in the first bytes: a picture left out is still named.
            const std::string kind = picture ? PictureName(PictureType(Decode64(value.substr(0, 8))))
                                             : std::string("picture in coverart");
            // Base64 takes four characters for three bytes.
            if (!budget.TakePicture(kind + " in " + name, valueBytes / 4 * 3)) {
                in.Skip(rest);
                continue;
            }
            // Growing the string keeps the bytes taken from head; the read fills in behind them.
            value.resize(size_t(valueBytes));
            if (!in.Read(value.data() + had, size_t(rest)))
                break;
            (picture ? result.pictures : result.coverArts).push_back(Decode64(value));
            continue;
        }
        if (!budget.TakeText(name, valueBytes)) {
            in.Skip(rest);
            continue;
        }
        value.resize(size_t(valueBytes));
        if (!in.Read(value.data() + had, size_t(rest)))
            break;
        bool replaced = false;
        value = ValidUtf8(value, &replaced);
        if (replaced)
            budget.Replaced(name);
        result.fields.emplace_back(std::move(key), std::move(value));
    }
    return result;
}
