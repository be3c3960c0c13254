// Reading a source's tags and cover within a budget: containers are walked
// through their own headers, and TagLib sees only bounded pieces of them.
#include "MediaEntries.h"

#include "ChunkWalk.h"
#include "FfmpegTags.h"
#include "Id3Filter.h"
#include "InfoFields.h"
#include "support/RegularFile.h"
#include "SndFile.h"
#include "SpanReader.h"
#include "TagBudget.h"
#include "TagContainers.h"
#include "TextUtf8.h"
#include "VorbisComments.h"
#include "platform/io/WholeIo.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>

namespace {

// Upper case matters: the ASF and MP4 readers compare upper-cased names with these directly.
constexpr const char* ReplayGainKeys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                           "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};

constexpr uint8_t AsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// The number a FLAC picture block gives a front cover, the same as in ID3v2.
constexpr uint32_t FrontCoverType = 3;

// Keys in lower case for the notes of what was left out.
std::string Named(const std::string& key)
{
    std::string name = key;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Reads the tags of one open file. Read picks a container's method from the first bytes; that
// method gathers texts into a property map, which FromProperties turns into tags_, and passes
// pictures to SetCover. One budget_ spans all of this and collects the notes of what was left out.
// Read moves tags_ out at its end, so a Reader serves a single call. The descriptor is borrowed
// and stays open.
class Reader {
public:
    Reader(int fd, uint64_t size, const std::string& path) : fd_(fd), size_(size), path_(path) {}

    SourceTags Read();

private:
    std::string First(const TagLib::PropertyMap& map, const char* key)
    {
        // A key with several values gives its first. Characters that had to be replaced on the way
        // to UTF-8 are noted in the budget under the key's name.
        const auto it = map.find(key);
        if (it == map.end() || it->second.isEmpty())
            return {};
        bool replaced = false;
        std::string value = Utf8(it->second.front(), &replaced);
        if (replaced)
            budget_.Replaced(Named(key));
        return value;
    }

    void FromProperties(const TagLib::PropertyMap& map);
    void SetCover(const TagLib::ByteVector& data, const TagLib::String& mime);
    void SetFlacPicture(const std::string& block);
    void PickId3Cover(const TagLib::ID3v2::Tag* id3);
    void ReadId3(const std::string& bytes, TagLib::PropertyMap& map);
    void ReadVorbis(SpanReader& in);
    void ReadFlac();
    void ReadOgg();
    void ReadChunked(const ChunkLayout& layout, bool wav);
    void ReadInfoList(const Chunk& list, TagLib::PropertyMap& map);
    void ReadAsf(uint64_t headerSize);
    void ReadMpeg(bool id3v2);
    bool ReadMp4();
    bool ReadApe();
    void ReadByFfmpeg();
    std::string BoundedTag(const Span& span, const char* what);
    void AddAiffTextChunks();

    int fd_;
    uint64_t size_;
    // A reference, so the caller's string must outlive the Reader. The ASF, FFmpeg and AIFF text
    // readers open the file by this name and not by fd_.
    const std::string& path_;
    TagBudget budget_;
    SourceTags tags_;
};

// "n" with "N" from a separate total field gives "n/N"; "n/N" stays.
std::string WithTotal(std::string number, const std::string& total)
{
    // A total without a number is dropped, as "/12" alone would say nothing.
    if (!number.empty() && !total.empty() && number.find('/') == std::string::npos)
        number += "/" + total;
    return number;
}

// Assigns the text fields outright but appends the ReplayGain values. A second call would wipe
// texts already found and could list a gain twice, so whatever adds to a container's tags
// afterwards has to fill empty fields itself.
void Reader::FromProperties(const TagLib::PropertyMap& map)
{
    const auto either = [&](const char* a, const char* b) {
        std::string value = First(map, a);
        return value.empty() ? First(map, b) : value;
    };
    tags_.title = First(map, "TITLE");
    tags_.artist = First(map, "ARTIST");
    tags_.album = First(map, "ALBUM");
    // APE tags spell it with a space, or with FFmpeg's underscore.
    tags_.albumArtist = either("ALBUMARTIST", "ALBUM ARTIST");
    if (tags_.albumArtist.empty())
        tags_.albumArtist = First(map, "ALBUM_ARTIST");
    tags_.track = WithTotal(First(map, "TRACKNUMBER"), either("TRACKTOTAL", "TOTALTRACKS"));
    tags_.disc = WithTotal(First(map, "DISCNUMBER"), either("DISCTOTAL", "TOTALDISCS"));
    tags_.date = First(map, "DATE");
    tags_.genre = First(map, "GENRE");
    tags_.comment = either("COMMENT", "DESCRIPTION");
    tags_.composer = First(map, "COMPOSER");
    // Gains without a value are left out, so an empty list means that none was found.
    for (const char* key : ReplayGainKeys)
        if (std::string value = First(map, key); !value.empty())
            tags_.replayGain.emplace_back(key, std::move(value));
}

std::string SniffMime(const TagLib::ByteVector& data)
{
    if (data.startsWith(TagLib::ByteVector("\x89PNG", 4)))
        return "image/png";
    return "image/jpeg";
}

// Covers of all containers end here. The budget is asked before the copy is made, and a refused or
// empty picture leaves the cover as it was. A missing MIME type is told from the data.
void Reader::SetCover(const TagLib::ByteVector& data, const TagLib::String& mime)
{
    if (data.isEmpty() || !budget_.FitsCover("cover", data.size()))
        return;
    tags_.cover.assign(data.data(), data.size());
    tags_.coverMime = mime.isEmpty() ? SniffMime(data) : Utf8(mime);
}

// Serves both FLAC's own picture blocks and the picture carried inside Vorbis comments, which have
// the same layout.
void Reader::SetFlacPicture(const std::string& block)
{
    TagLib::FLAC::Picture picture;
    if (picture.parse(TagLib::ByteVector(block.data(), unsigned(block.size()))))
        SetCover(picture.data(), picture.mimeType());
    else
        budget_.LeaveOut("cover, whose picture block cannot be read");
}

// The first picture stands until a front cover turns up, and the first front cover then stays: of
// the types back, front, front the second is chosen. A frame that TagLib did not make into a
// picture frame casts to null and is passed over.
void Reader::PickId3Cover(const TagLib::ID3v2::Tag* id3)
{
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (const TagLib::ID3v2::Frame* frame : id3->frameList("APIC")) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && (!chosen || (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover &&
                                    chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover)))
            chosen = picture;
    }
    if (chosen)
        SetCover(chosen->picture(), chosen->mimeType());
}

// TagLib parses the bounded copy of the tag as if it were an MP3 of its own.
void Reader::ReadId3(const std::string& bytes, TagLib::PropertyMap& map)
{
    if (bytes.empty())
        return;
    // The file works through a pointer to the stream, so the stream is declared first and
    // destroyed last. The final false skips the audio properties, as the copy is there for its tag
    // alone.
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) {
        budget_.LeaveOut("ID3 tag, which cannot be read");
        return;
    }
    // Replaces the whole map, so texts from other places must be added after this call.
    map = file.ID3v2Tag()->properties();
    PickId3Cover(file.ID3v2Tag());
}

void Reader::ReadVorbis(SpanReader& in)
{
    VorbisFields fields = ReadVorbisComments(in, budget_);
    TagLib::PropertyMap map;
    // Values of a repeated key are appended in file order, and FromProperties then takes the first
    // of them.
    for (const auto& [key, value] : fields.fields)
        map[TagLib::String(key, TagLib::String::UTF8)].append(
            TagLib::String(value, TagLib::String::UTF8));
    FromProperties(map);
    // Three places can give the cover, tried in turn while none has: a FLAC picture block read
    // before this call, the picture in the comments, then the bare image in coverArt. A picture
    // block that fails to parse leaves the cover empty, so the next place still gets its chance.
    if (tags_.cover.empty() && !fields.picture.empty())
        SetFlacPicture(fields.picture);
    if (tags_.cover.empty() && !fields.coverArt.empty())
        SetCover(TagLib::ByteVector(fields.coverArt.data(), unsigned(fields.coverArt.size())), {});
}

void Reader::ReadFlac()
{
    const FlacBlocks blocks = FindFlacBlocks(fd_, size_);
    // Picture blocks come before a picture inside the comments.
    const FlacBlocks::Picture* chosen = nullptr;
    // The same choice as for ID3: a front cover displaces another type, and otherwise the first
    // picture stays.
    for (const FlacBlocks::Picture& picture : blocks.pictures)
        if (!chosen || (picture.type == FrontCoverType && chosen->type != FrontCoverType))
            chosen = &picture;
    // Asked with the block's length before memory is taken for it. SetCover asks again with the
    // size of the picture inside.
    if (chosen && budget_.FitsCover("cover", chosen->body.length)) {
        std::string block(size_t(chosen->body.length), '\0');
        // A failed read leaves the cover empty, so a picture in the comments can still take its
        // place.
        if (ReadAllAt(fd_, block.data(), block.size(), off_t(chosen->body.offset)))
            SetFlacPicture(block);
    }
    // Only the first comment block is read; further ones are passed over.
    if (!blocks.comments.empty()) {
        SpanReader in(fd_, {blocks.comments.front()});
        ReadVorbis(in);
    }
}

void Reader::ReadOgg()
{
    const std::vector<Span> spans = FindOggComments(fd_, size_);
    if (spans.empty())
        return;
    // Ogg cuts a packet into pages, so the comments can lie in several spans. The reader takes
    // them all as one input.
    SpanReader in(fd_, spans);
    ReadVorbis(in);
}

// RIFF INFO texts are plain bytes: UTF-8 when they are, else Latin-1.
std::string PlainText(std::string bytes)
{
    // The texts are stored with a closing zero byte and sometimes more as padding; these must not
    // end up in the tag.
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    bool invalid = false;
    std::string text = ValidUtf8(bytes, &invalid);
    if (!invalid)
        return text;
    std::string latin;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            latin += char(c);
        } else {
            // Bytes from 0x80 up take two bytes in UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            latin += char(0xC0 | c >> 6);
            latin += char(0x80 | (c & 0x3F));
        }
    }
    return latin;
}

// The INFO list fills what an ID3 chunk left empty.
void Reader::ReadInfoList(const Chunk& list, TagLib::PropertyMap& map)
{
    // A list that declares more than the file holds ends with the file.
    const uint64_t end = std::min(size_, list.body + list.size);
    ChunkLayout inner = RiffChunks;
    // The fields start behind the four letters "INFO": with the list's body at 1000, the first one
    // is at 1004.
    inner.firstChunk = list.body + 4;
    WalkChunks(fd_, end, inner, [&](const Chunk& field) {
        for (const auto& [id, key] : InfoFields) {
            // A key already in the map is kept, so an ID3 text wins over the list and an earlier
            // field over a later one with the same key.
            if (!field.Is(inner, id) || map.contains(key))
                continue;
            // A field that claims to run past its list is read up to the list's end.
            const uint64_t held = std::min(field.size, end - field.body);
            // The budget is asked before the memory is taken. A refused field is skipped, and the
            // walk goes on with the next.
            if (!budget_.TakeText(Named(key), held))
                break;
            std::string bytes(size_t(held), '\0');
            if (ReadAllAt(fd_, bytes.data(), bytes.size(), off_t(field.body)))
                if (std::string text = PlainText(std::move(bytes)); !text.empty())
                    map.insert(key, TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
            break;
        }
        return true;
    });
}

// Gathers the texts of a RIFF or AIFF file in one map. The walk reads the first ID3 chunk where it
// meets it but merely notes the INFO lists, which are read afterwards. The ID3 chunk may come
// behind a list, and ReadId3 replaces the map, so a list read on the way would be lost.
void Reader::ReadChunked(const ChunkLayout& layout, bool wav)
{
    TagLib::PropertyMap map;
    bool id3Seen = false;
    std::vector<Chunk> lists;
    WalkChunks(fd_, size_, layout, [&](const Chunk& chunk) {
        if (!id3Seen && (chunk.Is(layout, "id3 ") || chunk.Is(layout, "ID3 "))) {
            id3Seen = true;
            // A chunk whose declared size passes the end of the file is clipped to what is there.
            SpanReader in(fd_, {{chunk.body, std::min(chunk.size, size_ - chunk.body)}});
            ReadId3(ReadBoundedId3(in, budget_), map);
        } else if (wav && chunk.Is(layout, "LIST") && chunk.size >= 4) {
            // LIST chunks hold other kinds of content too, named by their first four bytes. The
            // size check above makes sure those bytes belong to the chunk.
            char form[4];
            if (ReadAllAt(fd_, form, sizeof form, off_t(chunk.body)) && std::memcmp(form, "INFO", 4) == 0)
                lists.push_back(chunk);
        }
        return true;
    });
    for (const Chunk& list : lists)
        ReadInfoList(list, map);
    FromProperties(map);
}

// TagLib's map leaves WMA's ReplayGain attributes out; writers spell them in
// either case.
void AddAsfReplayGain(SourceTags& tags, const TagLib::ASF::Tag* asf)
{
    // Gains that the property map did deliver stand, which is why this runs after FromProperties.
    if (!asf || !tags.replayGain.empty())
        return;
    const TagLib::ASF::AttributeListMap& attributes = asf->attributeListMap();
    // The outer loop fixes the order of the gains. For each key the first attribute that has
    // values and matches in any letter case ends the search, so two spellings of one gain do not
    // give it twice.
    for (const char* key : ReplayGainKeys)
        for (const auto& [name, values] : attributes) {
            if (name.upper() != key || values.isEmpty())
                continue;
            if (std::string value = Utf8(values.front().toString()); !value.empty())
                tags.replayGain.emplace_back(key, std::move(value));
            break;
        }
}

// The caller passes the size the header states for itself, so an oversized one is refused before
// TagLib opens the file.
void Reader::ReadAsf(uint64_t headerSize)
{
    // TagLib holds the whole header, and its text several times over.
    if (headerSize > tag_limits::MaxAsfHeaderBytes) {
        budget_.LeaveOut("tags in the WMA header (" + std::to_string(headerSize) +
                         " bytes; a header is read up to " +
                         std::to_string(tag_limits::MaxAsfHeaderBytes >> 20) + " MiB)");
        return;
    }
    // Here TagLib opens the file itself by its path instead of getting a bounded copy, so the
    // limit above is what holds its memory down.
    TagLib::ASF::File file(path_.c_str(), false);
    if (!file.isValid() || !file.tag()) {
        budget_.LeaveOut("tags, which cannot be read");
        return;
    }
    TagLib::ASF::Tag* asf = file.tag();
    FromProperties(file.properties());
    // FFmpeg writes the description as an attribute, where TagLib's map does not look.
    if (tags_.comment.empty() && asf->contains("Description"))
        tags_.comment = Utf8(asf->attribute("Description").front().toString());
    AddAsfReplayGain(tags_, asf);
    if (!asf->contains("WM/Picture"))
        return;
    TagLib::ASF::Picture chosen;
    for (const TagLib::ASF::Attribute& attribute : asf->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (!picture.isValid())
            continue;
        if (!chosen.isValid() || (picture.type() == TagLib::ASF::Picture::FrontCover &&
                                  chosen.type() != TagLib::ASF::Picture::FrontCover))
            chosen = picture;
    }
    if (chosen.isValid())
        SetCover(chosen.picture(), chosen.mimeType());
}

// With id3v2 set, reads the tag at the front of the file; otherwise the ID3v1 tag at its end. The
// second way needs a file of at least 128 bytes, which the caller checks, as size_ - 128 would
// wrap below that.
void Reader::ReadMpeg(bool id3v2)
{
    TagLib::PropertyMap map;
    if (id3v2) {
        SpanReader in(fd_, {{0, size_}});
        ReadId3(ReadBoundedId3(in, budget_), map);
    } else {
        // ID3v1: 128 bytes at the end.
        TagLib::ByteVector last(128, '\0');
        if (!ReadAllAt(fd_, last.data(), last.size(), off_t(size_ - 128)))
            return;
        // These 128 bytes stand as a whole file for TagLib, which looks for an ID3v1 tag at a
        // file's end and so finds it at offset 0.
        TagLib::ByteVectorStream stream(last);
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid() && file.hasID3v1Tag())
            map = file.ID3v1Tag()->properties();
    }
    FromProperties(map);
}

// A tag TagLib must hold whole, read within its limit; empty when it is past it.
std::string Reader::BoundedTag(const Span& span, const char* what)
{
    // Checked before any memory is taken for the tag. Callers get an empty string both for a tag
    // past the limit, which is noted, and for a failed read, which is not.
    if (span.length > tag_limits::MaxWholeTagBytes) {
        budget_.LeaveOut(std::string(what) + " (" + std::to_string(span.length) +
                         " bytes; such a tag is read up to " +
                         std::to_string(tag_limits::MaxWholeTagBytes >> 20) + " MiB)");
        return {};
    }
    std::string bytes(size_t(span.length), '\0');
    if (!ReadAllAt(fd_, bytes.data(), bytes.size(), off_t(span.offset)))
        return {};
    return bytes;
}

// Highest byte first, as MP4 atom sizes are stored: 258 gives 0, 0, 1, 2. Bits above the 32nd are
// dropped.
std::string BigEndian32(uint64_t value)
{
    return {char(value >> 24 & 0xFF), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF),
            char(value & 0xFF)};
}

// TagLib sees the item list alone, in the smallest MP4 that holds it.
bool Reader::ReadMp4()
{
    const std::optional<Span> items = FindMp4ItemList(fd_, size_);
    // False means that no item list was found and lets Read turn to FFmpeg. A list that was found
    // but could not be used gives true, so FFmpeg is not asked for it.
    if (!items)
        return false;
    const std::string ilst = BoundedTag(*items, "tags in the MP4 item list");
    if (ilst.empty())
        return true;
    // Each size counts its own atom: four bytes of size and four of name, and in meta four more
    // for version and flags. An item list of 100 bytes, its own atom header included, gives a meta
    // of 112, a udta of 120 and a moov of 128.
    const std::string meta = BigEndian32(12 + ilst.size()) + "meta" + std::string(4, '\0') + ilst;
    const std::string udta = BigEndian32(8 + meta.size()) + "udta" + meta;
    const std::string moov = BigEndian32(8 + udta.size()) + "moov" + udta;
    TagLib::ByteVectorStream stream(TagLib::ByteVector(moov.data(), unsigned(moov.size())));
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid() || !file.tag()) {
        budget_.LeaveOut("MP4 tags, which cannot be read");
        return true;
    }
    const TagLib::MP4::ItemMap& itemMap = file.tag()->itemMap();
    TagLib::PropertyMap map = file.properties();
    // TagLib's map leaves out ReplayGain, which writers keep as iTunes freeform atoms.
    const TagLib::String freeform = "----:com.apple.iTunes:";
    for (const auto& [key, item] : itemMap) {
        if (!key.startsWith(freeform))
            continue;
        // What follows the prefix is the gain's name:
        // "----:com.apple.iTunes:replaygain_track_gain" becomes "REPLAYGAIN_TRACK_GAIN". Writers
        // differ in letter case, hence the upper-casing.
        const TagLib::String name = key.substr(freeform.size()).upper();
        for (const char* gain : ReplayGainKeys)
            if (name == gain && !map.contains(name))
                map.insert(name, item.toStringList());
    }
    FromProperties(map);
    // Of several pictures the first is taken, since MP4 cover items carry no picture type to
    // choose by.
    if (const auto covr = itemMap.find("covr"); covr != itemMap.end()) {
        const TagLib::MP4::CoverArtList art = covr->second.toCoverArtList();
        if (!art.isEmpty()) {
            const TagLib::MP4::CoverArt& first = art.front();
            // A format outside these four gives an empty type, and SetCover then goes by the data.
            const char* mime = first.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                               : first.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                               : first.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                               : first.format() == TagLib::MP4::CoverArt::BMP  ? "image/bmp"
                                                                                : "";
            SetCover(first.data(), mime);
        }
    }
    return true;
}

// WavPack, Monkey's Audio, Musepack and TTA keep an APE tag at the end; TagLib
// reads the bounded copy as if it were a file of its own.
bool Reader::ReadApe()
{
    // As with MP4, false means that there is no such tag, and true that one was found, even if it
    // was too big or unreadable. Read goes on looking only after false.
    const std::optional<Span> span = FindApeTag(fd_, size_);
    if (!span)
        return false;
    const std::string bytes = BoundedTag(*span, "APE tag");
    if (bytes.empty())
        return true;
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    TagLib::APE::File file(&stream, false);
    if (!file.isValid() || !file.hasAPETag()) {
        budget_.LeaveOut("APE tag, which cannot be read");
        return true;
    }
    const TagLib::APE::Tag* ape = file.APETag();
    FromProperties(ape->properties());
    const TagLib::APE::ItemListMap& items = ape->itemListMap();
    // A binary item: the picture's file name, a zero byte, then the picture.
    if (const auto front = items.find("COVER ART (FRONT)"); front != items.end()) {
        const TagLib::ByteVector data = front->second.binaryData();
        // The first zero byte ends the file name; later ones belong to the picture. Data without a
        // zero byte gives no cover.
        if (const int zero = data.find('\0'); zero >= 0)
            SetCover(data.mid(unsigned(zero) + 1), {});
    }
    return true;
}

// FFmpeg's generic names for what TagLib's property map calls otherwise.
void Reader::ReadByFfmpeg()
{
    static constexpr std::array<std::pair<const char*, const char*>, 6> Renamed{{
        {"ALBUM_ARTIST", "ALBUMARTIST"},
        {"TRACK", "TRACKNUMBER"},
        {"DISC", "DISCNUMBER"},
        {"PART_NUMBER", "TRACKNUMBER"},
        {"YEAR", "DATE"},
        {"DATE_RECORDED", "DATE"},
    }};
    FfmpegTags found = ReadFfmpegTags(path_);
    TagLib::PropertyMap map;
    for (auto& [name, value] : found.fields) {
        // FFmpeg hands names on in the case the file uses, while the table and the map's keys are
        // in upper case.
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        // The loop need not stop at a match: no new name appears among the old ones, so a key is
        // renamed once at most.
        for (const auto& [from, to] : Renamed)
            if (key == from)
                key = to;
        // The first field to reach a key keeps it, so "YEAR" behind "DATE" is ignored. Testing
        // this before the budget means that a duplicate uses up none of it.
        if (map.contains(key) || !budget_.TakeText(Named(key), value.size()))
            continue;
        map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
    FromProperties(map);
    if (!found.cover.empty())
        SetCover(TagLib::ByteVector(found.cover.data(), unsigned(found.cover.size())), {});
}

// Text as UTF-8: AIFF's text chunks are plain bytes, mostly Latin-1.
std::string AsUtf8(const char* text)
{
    // sf_get_string gives null for a text the file does not have, which becomes an empty field.
    return text ? PlainText(text) : std::string();
}

// NAME, AUTH and ANNO: the text chunks older AIFF writers use instead of an
// ID3 chunk. libsndfile reads them, within limits of its own.
void Reader::AddAiffTextChunks()
{
    // A second opening with a descriptor of its own. It must last through the calls below, as the
    // texts libsndfile returns belong to the open handle until they are copied.
    const SndFile file(path_);
    if (!file.IsOpen())
        return;
    // Touches only what the ID3 chunk left empty. This has to run after ReadChunked, whose
    // FromProperties would overwrite what was filled in here.
    const auto fill = [&](std::string& field, int which) {
        if (field.empty())
            field = AsUtf8(sf_get_string(file.Handle(), which));
    };
    fill(tags_.title, SF_STR_TITLE);
    fill(tags_.artist, SF_STR_ARTIST);
    fill(tags_.comment, SF_STR_COMMENT);
}

// Goes by the first bytes and not by the file's name. Containers with a signature come first; a
// file without one is searched for tags at its end, and FFmpeg gets what remains. A file shorter
// than the 24 bytes looked at gives no tags.
SourceTags Reader::Read()
{
    uint8_t head[24] = {};
    if (size_ < sizeof head || !ReadAllAt(fd_, head, sizeof head, 0))
        return {};
    const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };
    if (is(0, "fLaC")) {
        ReadFlac();
    } else if (is(0, "OggS")) {
        ReadOgg();
    } else if (is(8, "WAVE") && (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64"))) {
        // The flag admits INFO lists, which WAVE files have and AIFF files do not. RIFX is the
        // same structure with its numbers in big-endian order, so it differs in the layout alone.
        ReadChunked(RiffChunks, true);
    } else if (is(8, "WAVE") && is(0, "RIFX")) {
        ReadChunked(RifxChunks, true);
    } else if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) {
        ReadChunked(IffChunks, false);
        AddAiffTextChunks();
    } else if (std::memcmp(head, AsfHeaderGuid, sizeof AsfHeaderGuid) == 0) {
        // An ASF file opens with the header object's 16-byte GUID, followed by the object's size
        // in eight bytes. This field is why 24 bytes are read at the start.
        ReadAsf(ReadNumber(head + 16, 8, false));
    } else if (is(4, "ftyp")) {
        if (!ReadMp4())
            ReadByFfmpeg();
    } else if (std::memcmp(head, "ID3", 3) == 0) {
        // TTA and others may carry ID3v2 in front and an APE tag at the end.
        ReadMpeg(true);
        // Asked only when the front tag gave nothing, since ReadApe would overwrite the texts
        // already found.
        if (tags_.Empty())
            ReadApe();
    } else if (!ReadApe()) {
        char tag[3];
        // The size is tested first, so that the offset of the last 128 bytes cannot wrap below
        // zero. "TAG" at that place marks an ID3v1 tag.
        if (size_ >= 128 && ReadAllAt(fd_, tag, sizeof tag, off_t(size_ - 128)) &&
            std::memcmp(tag, "TAG", 3) == 0)
            ReadMpeg(false);
        else
            ReadByFfmpeg();
    }
    // Taken last, when the methods above have added all their notes.
    tags_.leftOut = budget_.LeftOut();
    // A member is not moved by a plain return; without the move the cover's bytes would be copied.
    return std::move(tags_);
}

} // namespace

// A file that cannot be opened gives empty tags without a note, and a standard exception from the
// reading becomes a note, so missing tags do not stop the caller's work.
SourceTags media::ReadSourceTags(const std::string& path)
{
    std::string error;
    const UniqueFd file = OpenRegularFile(path, error);
    struct stat status {};
    // The size comes from the open descriptor, so it belongs to the very file that is read even if
    // the path is replaced meanwhile.
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return {};
    try {
        return Reader(file.get(), uint64_t(status.st_size), path).Read();
    } catch (const std::exception& e) {
        // Out of memory on a malformed size: the file is still worth encoding,
        // but not without saying what its MP3 lacks.
        SourceTags none;
        // Starts from fresh tags: what had been read before the failure is dropped, and the note
        // speaks for all of it.
        none.leftOut.push_back(std::string("tags, whose reading failed: ") + e.what());
        return none;
    }
}
