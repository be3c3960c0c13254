// Reading a source's tags and cover within a budget: containers are walked
// through their own headers, and TagLib sees only bounded pieces of them.
#include "encoder/media/MediaEntries.h"

#include "encoder/source/ChunkWalk.h"
#include "encoder/media/FfmpegTags.h"
#include "Id3Filter.h"
#include "PicardFields.h"
#include "support/RegularFile.h"
#include "encoder/source/SndFile.h"
#include "SpanReader.h"
#include "TagBudget.h"
#include "TagContainers.h"
#include "TagLibTurn.h"
#include "TextUtf8.h"
#include "VorbisComments.h"
#include "platform/io/WholeIo.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace {

constexpr const char* ReplayGainKeys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                           "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};
constexpr const char* MusicBrainzOwner = "http://musicbrainz.org";
// Past this many pictures, the others are counted rather than carried.
constexpr size_t MaxPictures = 64;
// Past this many fields, the others are counted rather than carried: each
// costs a frame of the MP3, and a hostile file could hold millions of them.
constexpr size_t MaxFields = 10000;

constexpr uint8_t AsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint32_t FrontCoverType = 3;
// ID3v2 tags stacked in front of the audio, as a careless tagger leaves them.
constexpr int MaxPrefixTags = 8;
// Past this many, the fields a file's MP3 lacks are counted rather than named.
constexpr size_t MaxNamedFields = 100;

// Keys in lower case for the notes of what was left out.
std::string Named(const std::string& key)
{
    std::string name = key;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

std::string Upper(std::string key)
{
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return key;
}

// One name for a field that writers spell in several ways.
TagLib::String Canonical(const TagLib::String& key)
{
    const TagLib::String upper = key.upper();
    if (upper == "ALBUM ARTIST" || upper == "ALBUM_ARTIST")
        return "ALBUMARTIST";
    if (upper == "TOTALTRACKS")
        return "TRACKTOTAL";
    if (upper == "TOTALDISCS")
        return "DISCTOTAL";
    if (upper == "INITIALKEY")
        return "KEY";
    return upper;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The field a container's own name stands for, by its column of Picard's
// table, else by the table's own names; a name neither has is kept, in upper
// case, as the name of a field of its own.
TagLib::String KeyOf(std::string_view name, std::string_view picard::Field::*column)
{
    for (const picard::Field& field : picard::Fields)
        if (!(field.*column).empty() && SameText(field.*column, name))
            return TagLib::String(std::string(field.key), TagLib::String::UTF8);
    return Canonical(TagLib::String(std::string(name), TagLib::String::UTF8));
}

TagLib::String Unicode(const std::string& text)
{
    return TagLib::String(text, TagLib::String::UTF8);
}

// Entries that tell how the source was made, not what it holds: true of the
// source's own encoding or container only, so no tag of the MP3 could carry
// them, and their absence loses nothing. Keys in upper case.
bool Technical(const std::string& key)
{
    static constexpr std::string_view Keys[] = {
        "ENCODER",          // the software that wrote the file (Vorbis comments, FFmpeg)
        "ENCODING",         // TagLib's name for ID3's TSSE, MP4's ©too, WMA's WM/EncodingSettings
        "LENGTH",           // ID3's TLEN: the source's length, which the MP3 tells itself
        "ITUNSMPB", "ITUNPGAP", "ITUNNORM", // iTunes' gapless and loudness figures of its encode
        "WMFSDKVERSION", "WMFSDKNEEDED", "ISVBR", "DEVICECONFORMANCETEMPLATE", // WMA's encoder
        "WM/ENCODINGSETTINGS", "WM/ENCODINGTIME", "WM/TOOLNAME", "WM/TOOLVERSION",
        "WM/MEDIAPRIMARYCLASSID", "ASPECTRATIOX", "ASPECTRATIOY", // a film's
    };
    // iTunes' figures also come as comments ("COMMENT:ITUNNORM") and freeform atoms.
    const size_t colon = key.rfind(':');
    const std::string_view last = colon == std::string::npos ? std::string_view(key)
                                                              : std::string_view(key).substr(colon + 1);
    return std::find(std::begin(Keys), std::end(Keys), last) != std::end(Keys);
}

// What FFmpeg's demuxers add of the container's own: MP4's file type and
// tracks, Matroska's track statistics. Keys in upper case.
bool FfmpegTechnical(const std::string& key)
{
    static constexpr std::string_view Keys[] = {
        "MAJOR_BRAND", "MINOR_VERSION", "COMPATIBLE_BRANDS", "CREATION_TIME", "HANDLER_NAME",
        "VENDOR_ID", "LANGUAGE", "DURATION", "BPS", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES"};
    return key.rfind("_STATISTICS_", 0) == 0 ||
           std::find(std::begin(Keys), std::end(Keys), key) != std::end(Keys);
}

// Whether other, read from another tag, says no more than carried: the same,
// cut short (ID3v1 holds 30 characters, ID3v2.3 a year of a date), or the
// same number without or with another total.
bool SaysNoMore(const std::string& key, const std::string& carried, const std::string& other)
{
    if (carried.rfind(other, 0) == 0)
        return true;
    if (key == "TRACKNUMBER" || key == "DISCNUMBER")
        return carried.substr(0, carried.find('/')) == other.substr(0, other.find('/'));
    return false;
}

class Reader {
public:
    Reader(int fd, uint64_t size, const std::string& path)
        : fd_(fd), size_(size), path_(path), turn_(TagLibTurn())
    {
    }

    SourceTags Read();

private:
    std::string Take(const char* key);
    std::string WithTotal(std::string number, const char* totalKey);
    void Merge(const TagLib::PropertyMap& layer, const char* from);
    void FromFields();
    void NoteUncarried();
    void OfferPicture(TagPicture picture, const std::string& name, bool taken = false);
    void OfferFlacPicture(const std::string& block, bool taken);
    void Describe(TagLib::PropertyMap& map, const char* key, const TagLib::String& description, const TagLib::String& language,
                  const TagLib::String& text);
    void ReadId3(const std::string& bytes, TagLib::PropertyMap& map);
    void ReadId3Frame(const TagLib::ID3v2::Frame* frame, TagLib::PropertyMap& map);
    void ReadVorbis(SpanReader& in, const char* from = nullptr);
    void ReadFlac(uint64_t start);
    void ReadOgg();
    void ReadChunked(const ChunkLayout& layout, bool wav);
    void ReadInfoList(const Chunk& list, TagLib::PropertyMap& map);
    void ReadAsf(uint64_t headerSize);
    void ReadPrefixes(const std::vector<std::string>& tags);
    bool ReadId3v1();
    bool ReadMp4();
    bool ReadApe();
    void ReadByFfmpeg();
    std::string BoundedTag(const Span& span, const char* what);
    void AddAiffTextChunks();
    bool Head(uint64_t at, uint8_t (&head)[24]) const;

    int fd_;
    uint64_t size_;
    const std::string& path_;
    std::unique_lock<std::mutex> turn_;
    TagBudget budget_;
    // Every field read, by its canonical key, values in the order read; a
    // field of the file's own tags before one of a tag that stands beside them.
    TagLib::PropertyMap fields_;
    std::set<std::string> used_;  // keys of fields_ that SourceTags holds by name
    std::vector<std::string> uncarried_; // items no ID3v2 frame can hold
    // Comments and lyrics with a description, whose case the map would lose.
    std::vector<TagEntry> described_;
    std::map<std::pair<std::string, std::string>, size_t> describedAt_;
    std::vector<TagPicture> pictures_;
    size_t picturesPassed_ = 0;
    SourceTags tags_;
};

bool Reader::Head(uint64_t at, uint8_t (&head)[24]) const
{
    return size_ >= at && size_ - at >= sizeof head && ReadAllAt(fd_, head, sizeof head, off_t(at));
}

std::string Reader::Take(const char* key)
{
    const auto it = fields_.find(key);
    if (it == fields_.end() || it->second.isEmpty() || it->second.front().isEmpty())
        return {};
    used_.insert(key);
    bool replaced = false;
    std::string value = Utf8(it->second.front(), &replaced);
    if (replaced)
        budget_.Replaced(Named(key));
    return value;
}

// "n" with "N" from a separate total field gives "n/N"; "n/N" stays. A total
// without its number is left out, and named.
std::string Reader::WithTotal(std::string number, const char* totalKey)
{
    const auto it = fields_.find(totalKey);
    if (number.empty() || it == fields_.end() || it->second.isEmpty())
        return number;
    const std::string total = Utf8(it->second.front());
    const size_t slash = number.find('/');
    if (slash == std::string::npos && !total.empty())
        number += "/" + total;
    if (slash == std::string::npos || number.substr(slash + 1) == total)
        used_.insert(totalKey);
    return number;
}

// Adds a tag's fields to those read before: the first layer is the file's
// own tag; a later one (from names it) fills what the earlier left empty, and
// a value of it that says more than the one carried is named as left out.
void Reader::Merge(const TagLib::PropertyMap& layer, const char* from)
{
    for (const auto& [key, values] : layer) {
        const TagLib::String canonical = Canonical(key);
        const auto it = fields_.find(canonical);
        if (it == fields_.end()) {
            fields_.insert(canonical, values);
            continue;
        }
        if (!from) {
            it->second.append(values);
            continue;
        }
        const std::string name = Utf8(canonical);
        const std::string carried = it->second.isEmpty() ? std::string() : Utf8(it->second.front());
        for (const TagLib::String& value : values)
            if (!SaysNoMore(name, carried, Utf8(value))) {
                budget_.LeaveOut(Named(name) + " in " + from + " (the file's own " + Named(name) +
                                 " is carried)");
                break;
            }
    }
    for (const TagLib::String& item : layer.unsupportedData())
        if (!Technical(Upper(Utf8(item))))
            uncarried_.push_back(from ? Utf8(item) + " in " + from : Utf8(item));
}

void Reader::FromFields()
{
    tags_.title = Take("TITLE");
    tags_.artist = Take("ARTIST");
    tags_.album = Take("ALBUM");
    tags_.albumArtist = Take("ALBUMARTIST");
    tags_.track = WithTotal(Take("TRACKNUMBER"), "TRACKTOTAL");
    tags_.disc = WithTotal(Take("DISCNUMBER"), "DISCTOTAL");
    tags_.date = Take("DATE");
    tags_.genre = Take("GENRE");
    tags_.comment = Take("COMMENT");
    if (tags_.comment.empty())
        tags_.comment = Take("DESCRIPTION");
    else if (const auto it = fields_.find("DESCRIPTION");
             it != fields_.end() && !it->second.isEmpty() && Utf8(it->second.front()) == tags_.comment)
        used_.insert("DESCRIPTION");
    tags_.composer = Take("COMPOSER");
    for (const char* key : ReplayGainKeys)
        if (std::string value = Take(key); !value.empty())
            tags_.replayGain.emplace_back(key, std::move(value));
    // Everything else, and the further values of the fields held by name.
    for (const auto& [key, values] : fields_) {
        const std::string name = Utf8(key);
        if (Technical(name))
            continue;
        const bool held = used_.count(name) > 0;
        bool replaced = false;
        std::vector<std::string> distinct;
        std::set<std::string> seen;
        for (const TagLib::String& value : values)
            if (std::string text = Utf8(value, &replaced); !text.empty() && seen.insert(text).second)
                distinct.push_back(std::move(text));
        if (replaced)
            budget_.Replaced(Named(name));
        if (held && !distinct.empty())
            distinct.erase(distinct.begin());
        if (distinct.empty() || (held && (name == "TRACKTOTAL" || name == "DISCTOTAL")))
            continue;
        // "COMMENT:description" and "RATING:user", as Vorbis comments hold them.
        const size_t colon = name.find(':');
        if (colon != std::string::npos && colon > 0) {
            const std::string base = name.substr(0, colon);
            std::string detail = name.substr(colon + 1);
            if (base == "RATING")
                std::transform(detail.begin(), detail.end(), detail.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
            if (base == "COMMENT" || base == "LYRICS" || base == "RATING") {
                tags_.more.push_back({base, std::move(distinct), std::move(detail), {}});
                continue;
            }
        }
        tags_.more.push_back({name, std::move(distinct), {}, {}});
    }
    for (TagEntry& entry : described_)
        tags_.more.push_back(std::move(entry));
    if (tags_.more.size() > MaxFields) {
        uncarried_.push_back(std::to_string(tags_.more.size() - MaxFields) + " fields past the first " +
                             std::to_string(MaxFields));
        tags_.more.resize(MaxFields);
    }
    // The front cover first; the others in the order read.
    const auto front = std::find_if(pictures_.begin(), pictures_.end(),
                                    [](const TagPicture& picture) { return picture.type == FrontCoverType; });
    if (front != pictures_.end())
        std::rotate(pictures_.begin(), front, front + 1);
    if (!pictures_.empty()) {
        TagPicture& cover = pictures_.front();
        tags_.cover = std::move(cover.data);
        tags_.coverMime = std::move(cover.mime);
        tags_.coverType = cover.type;
        tags_.coverDescription = std::move(cover.description);
        tags_.pictures.assign(std::make_move_iterator(pictures_.begin() + 1), std::make_move_iterator(pictures_.end()));
    }
}

// What the MP3 will not hold, by name: items that no ID3v2 frame carries.
void Reader::NoteUncarried()
{
    if (picturesPassed_ > 0)
        uncarried_.push_back(std::to_string(picturesPassed_) + " pictures past the first " +
                             std::to_string(MaxPictures));
    for (size_t i = 0; i < uncarried_.size() && i < MaxNamedFields; ++i)
        budget_.LeaveOut(uncarried_[i]);
    if (uncarried_.size() > MaxNamedFields)
        budget_.LeaveOut(std::to_string(uncarried_.size() - MaxNamedFields) + " more fields");
}

std::string SniffMime(const std::string& data)
{
    if (data.rfind("\x89PNG", 0) == 0)
        return "image/png";
    if (data.rfind("GIF8", 0) == 0)
        return "image/gif";
    return "image/jpeg";
}

// Every picture is carried once, within the budget's pictures (those read
// through it before are taken already).
void Reader::OfferPicture(TagPicture picture, const std::string& name, bool taken)
{
    if (picture.data.empty())
        return;
    for (const TagPicture& held : pictures_)
        if (held.data.size() == picture.data.size() && held.data == picture.data)
            return;
    if (pictures_.size() >= MaxPictures) {
        ++picturesPassed_;
        return;
    }
    if (!taken && !budget_.TakePicture(name, picture.data.size()))
        return;
    if (picture.mime.empty())
        picture.mime = SniffMime(picture.data);
    pictures_.push_back(std::move(picture));
}

void Reader::OfferFlacPicture(const std::string& block, bool taken)
{
    TagLib::FLAC::Picture picture;
    if (!picture.parse(TagLib::ByteVector(block.data(), unsigned(block.size())))) {
        budget_.LeaveOut("picture, whose picture block cannot be read");
        return;
    }
    const TagLib::ByteVector data = picture.data();
    OfferPicture({uint32_t(picture.type()), Utf8(picture.mimeType()), Utf8(picture.description()),
                  std::string(data.data(), data.size())},
                 PictureName(uint32_t(picture.type())), taken);
}

void Reader::Describe(TagLib::PropertyMap& map, const char* key, const TagLib::String& description,
                      const TagLib::String& language, const TagLib::String& text)
{
    if (text.isEmpty())
        return;
    if (description.isEmpty()) {
        map[key].append(text);
        return;
    }
    const std::string name = Utf8(description);
    if (Technical(Upper(name)))
        return;
    const std::string lang = Utf8(language);
    const auto [at, fresh] = describedAt_.try_emplace({key, name}, described_.size());
    if (fresh)
        described_.push_back({key, {}, name, lang.size() == 3 ? lang : std::string()});
    TagEntry& entry = described_[at->second];
    // A repeated value is rare; a hostile number of them is bounded by the text budget.
    if (entry.values.size() >= 64 || std::find(entry.values.begin(), entry.values.end(), Utf8(text)) == entry.values.end())
        entry.values.push_back(Utf8(text));
}

// The key of a TXXX frame's description: Picard's name of it, else itself.
TagLib::String UserTextKey(const TagLib::String& description)
{
    const std::string name = Utf8(description);
    for (const picard::Field& field : picard::Fields)
        if (field.frame == picard::Frame::UserText && SameText(field.id3, name))
            return TagLib::String(std::string(field.key), TagLib::String::UTF8);
    return Canonical(description);
}

// A role of TIPL or IPLS: Picard's credit, else an instrument of a performer.
const picard::Field* CreditOf(const std::string& role)
{
    for (const picard::Field& field : picard::Fields)
        if (field.frame == picard::Frame::Credit && SameText(field.id3, role))
            return &field;
    return nullptr;
}

void Reader::ReadId3Frame(const TagLib::ID3v2::Frame* frame, TagLib::PropertyMap& map)
{
    using namespace TagLib::ID3v2;
    const std::string id(frame->frameID().data(), frame->frameID().size());
    // How the source was made, and the parts of a 2.3 date TagLib joins into TDRC.
    if (id == "TSSE" || id == "TLEN" || id == "TDAT" || id == "TIME" || id == "TRDA")
        return;
    if (const auto* user = dynamic_cast<const UserTextIdentificationFrame*>(frame)) {
        TagLib::StringList values = user->fieldList();
        if (!values.isEmpty())
            values.erase(values.begin()); // the description
        map[UserTextKey(user->description())].append(values);
    } else if (const auto* comment = dynamic_cast<const CommentsFrame*>(frame)) {
        Describe(map, "COMMENT", comment->description(), TagLib::String(comment->language()), comment->text());
    } else if (const auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame)) {
        Describe(map, "LYRICS", lyrics->description(), TagLib::String(lyrics->language()), lyrics->text());
    } else if (const auto* ufid = dynamic_cast<const UniqueFileIdentifierFrame*>(frame)) {
        if (ufid->owner() == MusicBrainzOwner)
            map["MUSICBRAINZ_TRACKID"].append(TagLib::String(ufid->identifier(), TagLib::String::Latin1));
        else
            uncarried_.push_back("ID3 frame UFID of " + Utf8(ufid->owner()));
    } else if (const auto* popm = dynamic_cast<const PopularimeterFrame*>(frame)) {
        char value[16];
        std::snprintf(value, sizeof value, "%.4g", popm->rating() / 255.0);
        map[Unicode("RATING:" + Utf8(popm->email()))].append(value);
    } else if (const auto* picture = dynamic_cast<const AttachedPictureFrame*>(frame)) {
        const TagLib::ByteVector data = picture->picture();
        OfferPicture({uint32_t(picture->type()), Utf8(picture->mimeType()), Utf8(picture->description()),
                      std::string(data.data(), data.size())},
                     PictureName(uint32_t(picture->type())));
    } else if (const auto* text = dynamic_cast<const TextIdentificationFrame*>(frame)) {
        const TagLib::StringList fields = text->fieldList();
        if (id == "TIPL" || id == "IPLS" || id == "TMCL") {
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                const TagLib::String role = *it;
                if (++it == fields.end())
                    break;
                const picard::Field* credit = id == "TMCL" ? nullptr : CreditOf(Utf8(role));
                if (credit)
                    map[Unicode(std::string(credit->key))].append(*it);
                else
                    map["PERFORMER"].append(role.isEmpty() ? *it : *it + " (" + role + ")");
            }
        } else if (id == "MVIN") {
            const std::string value = Utf8(text->toString());
            const size_t slash = value.find('/');
            map["MOVEMENT"].append(Unicode(value.substr(0, slash)));
            if (slash != std::string::npos)
                map["MOVEMENTTOTAL"].append(Unicode(value.substr(slash + 1)));
        } else if (id == "TCON") {
            map["GENRE"].append(text->asProperties()["GENRE"]);
        } else if (id == "TDRC" || id == "TYER") {
            map["DATE"].append(fields);
        } else if (id == "TDOR" || id == "TORY") {
            map["ORIGINALDATE"].append(fields);
        } else {
            map[KeyOf(id, &picard::Field::id3)].append(fields);
        }
    } else if (const auto* url = dynamic_cast<const UrlLinkFrame*>(frame); url && id == "WOAR") {
        map["WEBSITE"].append(url->url());
    } else {
        uncarried_.push_back("ID3 frame " + id);
    }
}

// TagLib parses the bounded copy of the tag as if it were an MP3 of its own;
// its frames are read by Picard's table.
void Reader::ReadId3(const std::string& bytes, TagLib::PropertyMap& map)
{
    if (bytes.empty())
        return;
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) {
        budget_.LeaveOut("ID3 tag, which cannot be read");
        return;
    }
    for (const TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList())
        ReadId3Frame(frame, map);
}

void Reader::ReadVorbis(SpanReader& in, const char* from)
{
    VorbisFields fields = ReadVorbisComments(in, budget_);
    TagLib::PropertyMap map;
    for (const auto& [key, value] : fields.fields) {
        const size_t colon = key.find(':');
        const std::string base = key.substr(0, colon);
        if (colon != std::string::npos && (base == "COMMENT" || base == "LYRICS"))
            Describe(map, base == "COMMENT" ? "COMMENT" : "LYRICS", Unicode(key.substr(colon + 1)), {},
                     Unicode(value));
        else
            map[Unicode(key)].append(Unicode(value));
    }
    Merge(map, from);
    for (const std::string& picture : fields.pictures)
        OfferFlacPicture(picture, true);
    for (std::string& art : fields.coverArts)
        OfferPicture({FrontCoverType, {}, {}, std::move(art)}, "picture in coverart", true);
}

void Reader::ReadFlac(uint64_t start)
{
    const FlacBlocks blocks = FindFlacBlocks(fd_, size_, start);
    // Picture blocks come before the pictures inside the comments.
    for (const FlacBlocks::Picture& picture : blocks.pictures) {
        if (!budget_.TakePicture(PictureName(picture.type), picture.body.length))
            continue;
        std::string block(size_t(picture.body.length), '\0');
        if (ReadAllAt(fd_, block.data(), block.size(), off_t(picture.body.offset)))
            OfferFlacPicture(block, true);
    }
    // A file should have one comment block; taggers that add their own leave two.
    for (const Span& comments : blocks.comments) {
        SpanReader in(fd_, {comments});
        ReadVorbis(in, &comments == &blocks.comments.front() ? nullptr : "another comment block");
    }
}

void Reader::ReadOgg()
{
    const std::vector<Span> spans = FindOggComments(fd_, size_);
    if (spans.empty())
        return;
    SpanReader in(fd_, spans);
    ReadVorbis(in);
}

// RIFF INFO texts are plain bytes: UTF-8 when they are, else Latin-1.
std::string PlainText(std::string bytes)
{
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
            latin += char(0xC0 | c >> 6);
            latin += char(0x80 | (c & 0x3F));
        }
    }
    return latin;
}

// The INFO list's fields under the names of the tags they fill by Picard's
// table; one it has no name for is a field of its own, but for the
// converter naming itself (ISFT).
void Reader::ReadInfoList(const Chunk& list, TagLib::PropertyMap& map)
{
    const uint64_t end = std::min(size_, list.body + list.size);
    ChunkLayout inner = RiffChunks;
    inner.firstChunk = list.body + 4;
    WalkChunks(fd_, end, inner, [&](const Chunk& field) {
        const std::string id = PlainText(std::string(reinterpret_cast<const char*>(field.id.data()), 4));
        if (field.Is(inner, "ISFT") || field.size == 0)
            return true;
        const TagLib::String key = id == "IPRT" ? TagLib::String("TRACKNUMBER") : KeyOf(id, &picard::Field::info);
        const uint64_t held = std::min(field.size, end - field.body);
        if (!budget_.TakeText(Named(Utf8(key)), held))
            return true;
        std::string bytes(size_t(held), '\0');
        if (ReadAllAt(fd_, bytes.data(), bytes.size(), off_t(field.body)))
            if (std::string text = PlainText(std::move(bytes)); !text.empty())
                map[key].append(TagLib::String(text, TagLib::String::UTF8));
        return true;
    });
}

void Reader::ReadChunked(const ChunkLayout& layout, bool wav)
{
    TagLib::PropertyMap id3;
    int id3Chunks = 0;
    std::vector<Chunk> lists;
    WalkChunks(fd_, size_, layout, [&](const Chunk& chunk) {
        if (chunk.Is(layout, "id3 ") || chunk.Is(layout, "ID3 ")) {
            if (id3Chunks++ == 0) {
                SpanReader in(fd_, {{chunk.body, std::min(chunk.size, size_ - chunk.body)}});
                ReadId3(ReadBoundedId3(in, budget_), id3);
            }
        } else if (wav && chunk.Is(layout, "LIST") && chunk.size >= 4) {
            char form[4];
            if (ReadAllAt(fd_, form, sizeof form, off_t(chunk.body)) && std::memcmp(form, "INFO", 4) == 0)
                lists.push_back(chunk);
        }
        return true;
    });
    Merge(id3, nullptr);
    if (id3Chunks > 1)
        budget_.LeaveOut(std::to_string(id3Chunks - 1) + " more ID3 chunks");
    // The INFO list fills what an ID3 chunk left empty.
    TagLib::PropertyMap info;
    for (const Chunk& list : lists)
        ReadInfoList(list, info);
    Merge(info, "the INFO list");
}

void Reader::ReadAsf(uint64_t headerSize)
{
    // TagLib holds the whole header, and its text several times over.
    if (headerSize > tag_limits::MaxAsfHeaderBytes) {
        budget_.LeaveOut("tags in the WMA header (" + std::to_string(headerSize) +
                         " bytes; a header is read up to " +
                         std::to_string(tag_limits::MaxAsfHeaderBytes >> 20) + " MiB)");
        return;
    }
    TagLib::ASF::File file(path_.c_str(), false);
    if (!file.isValid() || !file.tag()) {
        budget_.LeaveOut("tags, which cannot be read");
        return;
    }
    TagLib::ASF::Tag* asf = file.tag();
    // The content description's fields, then every attribute by Picard's names.
    TagLib::PropertyMap map;
    for (const auto& [key, value] : {std::pair<const char*, TagLib::String>{"TITLE", asf->title()},
                                     {"ARTIST", asf->artist()}, {"COPYRIGHT", asf->copyright()},
                                     {"COMMENT", asf->comment()}, {"RATING", asf->rating()}})
        if (!value.isEmpty())
            map[key].append(value);
    std::vector<TagLib::ASF::Picture> pictures;
    for (const auto& [name, attributes] : asf->attributeListMap()) {
        const std::string text = Utf8(name);
        if (Technical(Upper(text)))
            continue;
        if (text == "WM/Picture") {
            for (const TagLib::ASF::Attribute& attribute : attributes)
                if (const TagLib::ASF::Picture picture = attribute.toPicture(); picture.isValid())
                    pictures.push_back(picture);
            continue;
        }
        const std::string_view bare = SameText(text.substr(0, 3), "WM/") ? std::string_view(text).substr(3) : text;
        TagLib::String key = KeyOf(text, &picard::Field::asf);
        if (key == Canonical(Unicode(text)))
            key = KeyOf(bare, &picard::Field::key);
        for (const TagLib::ASF::Attribute& attribute : attributes) {
            switch (attribute.type()) {
            case TagLib::ASF::Attribute::UnicodeType:
                map[key].append(attribute.toString());
                break;
            case TagLib::ASF::Attribute::BoolType:
                map[key].append(attribute.toBool() ? "1" : "0");
                break;
            case TagLib::ASF::Attribute::WordType:
                map[key].append(TagLib::String::number(attribute.toUShort()));
                break;
            case TagLib::ASF::Attribute::DWordType:
                map[key].append(TagLib::String::number(int(attribute.toUInt())));
                break;
            case TagLib::ASF::Attribute::QWordType:
                map[key].append(Unicode(std::to_string(attribute.toULongLong())));
                break;
            default:
                uncarried_.push_back("WMA attribute " + text);
                break;
            }
        }
    }
    Merge(map, nullptr);
    for (const TagLib::ASF::Picture& picture : pictures) {
        const TagLib::ByteVector data = picture.picture();
        OfferPicture({uint32_t(picture.type()), Utf8(picture.mimeType()), Utf8(picture.description()),
                      std::string(data.data(), data.size())},
                     PictureName(uint32_t(picture.type())));
    }
}

// The ID3v2 tags in front of the audio, after the file's own tags.
void Reader::ReadPrefixes(const std::vector<std::string>& tags)
{
    for (const std::string& bytes : tags) {
        TagLib::PropertyMap map;
        ReadId3(bytes, map);
        Merge(map, "the ID3v2 tag in front");
    }
}

// ID3v1: 128 bytes at the end.
bool Reader::ReadId3v1()
{
    char tag[3];
    if (size_ < 128 || !ReadAllAt(fd_, tag, sizeof tag, off_t(size_ - 128)) || std::memcmp(tag, "TAG", 3) != 0)
        return false;
    TagLib::ByteVector last(128, '\0');
    if (!ReadAllAt(fd_, last.data(), last.size(), off_t(size_ - 128)))
        return true;
    TagLib::ByteVectorStream stream(last);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid() && file.hasID3v1Tag())
        Merge(file.ID3v1Tag()->properties(), "the ID3v1 tag");
    return true;
}

// A tag TagLib must hold whole, read within its limit; empty when it is past it.
std::string Reader::BoundedTag(const Span& span, const char* what)
{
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

std::string BigEndian32(uint64_t value)
{
    return {char(value >> 24 & 0xFF), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF),
            char(value & 0xFF)};
}

// TagLib sees the item list alone, in the smallest MP4 that holds it. A cover
// past what is read whole stays out of it, and the other items are read.
bool Reader::ReadMp4()
{
    const std::optional<Span> items = FindMp4ItemList(fd_, size_);
    if (!items)
        return false;
    std::string ilst;
    if (items->length <= tag_limits::MaxWholeTagBytes) {
        ilst = BoundedTag(*items, "tags in the MP4 item list");
    } else {
        std::vector<Span> kept;
        uint64_t keptBytes = 0;
        for (const Mp4Item& item : FindMp4Items(fd_, *items)) {
            if (item.type == "covr" && item.atom.length > tag_limits::MaxWholeTagBytes) {
                budget_.LeaveOut("cover (" + std::to_string(item.atom.length) +
                                 " bytes; an MP4 cover is read up to " +
                                 std::to_string(tag_limits::MaxWholeTagBytes >> 20) + " MiB)");
                continue;
            }
            kept.push_back(item.atom);
            keptBytes += item.atom.length;
        }
        if (keptBytes > tag_limits::MaxWholeTagBytes) {
            BoundedTag({items->offset, keptBytes}, "tags in the MP4 item list");
            return true;
        }
        ilst = BigEndian32(8 + keptBytes) + "ilst";
        for (const Span& atom : kept) {
            const size_t at = ilst.size();
            ilst.resize(at + size_t(atom.length));
            if (!ReadAllAt(fd_, ilst.data() + at, size_t(atom.length), off_t(atom.offset)))
                return true;
        }
    }
    if (ilst.empty())
        return true;
    const std::string meta = BigEndian32(12 + ilst.size()) + "meta" + std::string(4, '\0') + ilst;
    const std::string udta = BigEndian32(8 + meta.size()) + "udta" + meta;
    const std::string moov = BigEndian32(8 + udta.size()) + "moov" + udta;
    TagLib::ByteVectorStream stream(TagLib::ByteVector(moov.data(), unsigned(moov.size())));
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid() || !file.tag()) {
        budget_.LeaveOut("MP4 tags, which cannot be read");
        return true;
    }
    TagLib::PropertyMap map;
    bool firstArt = true;
    for (const auto& [atom, item] : file.tag()->itemMap()) {
        const std::string name = Utf8(atom);
        if (name == "covr") {
            for (const TagLib::MP4::CoverArt& art : item.toCoverArtList()) {
                const char* mime = art.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                                   : art.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                   : art.format() == TagLib::MP4::CoverArt::GIF  ? "image/gif"
                                   : art.format() == TagLib::MP4::CoverArt::BMP  ? "image/bmp"
                                                                                  : "";
                const TagLib::ByteVector data = art.data();
                // MP4 pictures have no type: the first is the cover.
                OfferPicture({firstArt ? FrontCoverType : 0u, mime, {}, std::string(data.data(), data.size())},
                             "picture");
                firstArt = false;
            }
            continue;
        }
        const size_t colon = name.rfind(':');
        const bool freeform = name.rfind("----:", 0) == 0 && colon != std::string::npos;
        // iTunes' own names without the prefix, other freeform names as they are.
        const std::string bare = freeform ? name.substr(colon + 1) : name;
        if (name == "\xC2\xA9too" || Technical(Upper(bare)) || name == "pgap")
            continue; // the encoding tool and the source's own gapless figures
        TagLib::String key = KeyOf(name, &picard::Field::mp4);
        if (key == Canonical(atom) && freeform)
            key = KeyOf(bare, &picard::Field::key);
        if (name == "trkn" || name == "disk") {
            const TagLib::MP4::Item::IntPair pair = item.toIntPair();
            if (pair.first > 0)
                map[key].append(Unicode(std::to_string(pair.first) +
                                        (pair.second > 0 ? "/" + std::to_string(pair.second) : "")));
        } else if (name == "tmpo" || name == "\xC2\xA9mvi" || name == "\xC2\xA9mvc" || name == "shwm") {
            map[key].append(TagLib::String::number(item.toInt()));
        } else if (name == "cpil" || name == "pcst") {
            map[key].append(item.toBool() ? "1" : "0");
        } else if (const TagLib::StringList values = item.toStringList(); !values.isEmpty()) {
            map[key].append(values);
        } else {
            uncarried_.push_back("MP4 item " + name);
        }
    }
    Merge(map, nullptr);
    return true;
}

// WavPack, Monkey's Audio, Musepack and TTA keep an APE tag at the end; TagLib
// reads the bounded copy as if it were a file of its own.
bool Reader::ReadApe()
{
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
    static constexpr std::pair<std::string_view, uint32_t> PictureItems[] = {
        {"COVER ART (FRONT)", 3}, {"COVER ART (BACK)", 4}, {"COVER ART (LEAFLET)", 5},
        {"COVER ART (MEDIA)", 6}, {"COVER ART (LEAD ARTIST)", 7}, {"COVER ART (ARTIST)", 8},
        {"COVER ART (CONDUCTOR)", 9}, {"COVER ART (BAND)", 10}, {"COVER ART (COMPOSER)", 11},
        {"COVER ART (LYRICIST)", 12}, {"COVER ART (RECORDING LOCATION)", 13},
        {"COVER ART (DURING RECORDING)", 14}, {"COVER ART (DURING PERFORMANCE)", 15},
        {"COVER ART (VIDEO CAPTURE)", 16}, {"COVER ART (FISH)", 17}, {"COVER ART (ILLUSTRATION)", 18},
        {"COVER ART (BAND LOGOTYPE)", 19}, {"COVER ART (PUBLISHER LOGOTYPE)", 20},
        {"COVER ART (ICON)", 1}, {"COVER ART (OTHER ICON)", 2}, {"COVER ART (OTHER)", 0}};
    TagLib::PropertyMap map;
    std::vector<TagPicture> pictures;
    for (const auto& [itemKey, item] : ape->itemListMap()) {
        const std::string name = Utf8(itemKey);
        if (item.type() != TagLib::APE::Item::Text) {
            const auto picture = std::find_if(std::begin(PictureItems), std::end(PictureItems),
                                              [&](const auto& entry) { return SameText(entry.first, name); });
            const TagLib::ByteVector data = item.binaryData();
            // A binary item: the picture's file name, a zero byte, then the picture.
            if (const int zero = data.find('\0'); picture != std::end(PictureItems) && zero >= 0) {
                const TagLib::ByteVector bytes = data.mid(unsigned(zero) + 1);
                pictures.push_back({picture->second, {}, {}, std::string(bytes.data(), bytes.size())});
            } else {
                uncarried_.push_back("APE item " + name);
            }
            continue;
        }
        if (Technical(Upper(name)))
            continue;
        map[KeyOf(name, &picard::Field::ape)].append(item.values());
    }
    Merge(map, fields_.isEmpty() ? nullptr : "the APE tag");
    for (TagPicture& picture : pictures)
        OfferPicture(std::move(picture), PictureName(picture.type));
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
    // FFmpeg needs no turn of TagLib's, and may take long over a large file.
    turn_.unlock();
    FfmpegTags found = ReadFfmpegTags(path_);
    turn_.lock();
    TagLib::PropertyMap map;
    for (auto& [name, value] : found.fields) {
        std::string key = Upper(name);
        for (const auto& [from, to] : Renamed)
            if (key == from)
                key = to;
        if (FfmpegTechnical(key) || !budget_.TakeText(Named(key), value.size()))
            continue;
        map[TagLib::String(key, TagLib::String::UTF8)].append(TagLib::String(value, TagLib::String::UTF8));
    }
    for (const std::string& name : found.differing)
        if (!Technical(Upper(name)) && !FfmpegTechnical(Upper(name)))
            map.unsupportedData().append(Named(name) + " in the audio stream's tags");
    Merge(map, nullptr);
    if (!found.cover.empty())
        OfferPicture({FrontCoverType, {}, {}, std::move(found.cover)}, "cover");
    if (found.otherPictures > 0)
        budget_.LeaveOut(std::to_string(found.otherPictures) + " more attached pictures");
}

// Text as UTF-8: AIFF's text chunks are plain bytes, mostly Latin-1.
std::string AsUtf8(const char* text)
{
    return text ? PlainText(text) : std::string();
}

// NAME, AUTH, (c) and ANNO: the text chunks older AIFF writers use instead of
// an ID3 chunk. libsndfile reads them, within limits of its own.
void Reader::AddAiffTextChunks()
{
    const SndFile file(path_);
    if (!file.IsOpen())
        return;
    TagLib::PropertyMap map;
    for (const auto& [key, which] : {std::pair{"TITLE", SF_STR_TITLE}, std::pair{"ARTIST", SF_STR_ARTIST},
                                     std::pair{"COPYRIGHT", SF_STR_COPYRIGHT},
                                     std::pair{"COMMENT", SF_STR_COMMENT}})
        if (const std::string text = AsUtf8(sf_get_string(file.Handle(), which)); !text.empty())
            map.insert(key, TagLib::String(text, TagLib::String::UTF8));
    Merge(map, "the AIFF text chunks");
}

SourceTags Reader::Read()
{
    // ID3v2 tags in front of the audio (an MP3's, or one a tagger put before a
    // FLAC or TTA): read, but after the file's own tags, which win a clash.
    std::vector<std::string> prefixes;
    uint64_t start = 0;
    uint8_t head[24] = {};
    for (int n = 0; n < MaxPrefixTags && Head(start, head) && std::memcmp(head, "ID3", 3) == 0; ++n) {
        const auto b = [&](int i) { return uint64_t(head[i] & 0x7F); };
        const uint64_t tagBytes = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + (head[5] & 0x10 ? 10 : 0);
        SpanReader in(fd_, {{start, size_ - start}});
        prefixes.push_back(ReadBoundedId3(in, budget_));
        start += tagBytes;
    }
    const bool haveHead = Head(start, head);
    if (!haveHead && prefixes.empty())
        return {};
    const auto is = [&](size_t at, const char* text) { return haveHead && std::memcmp(head + at, text, 4) == 0; };
    // Tags after the audio of a stream that ends where its file does.
    bool trailing = false;
    if (is(0, "fLaC")) {
        ReadFlac(start);
        trailing = true;
    } else if (start > 0) {
        trailing = true; // an MP3, a TTA, ...: the audio runs to the tags at the end
    } else if (is(0, "OggS")) {
        ReadOgg();
    } else if (is(8, "WAVE") && (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64"))) {
        ReadChunked(RiffChunks, true);
    } else if (is(8, "WAVE") && is(0, "RIFX")) {
        ReadChunked(RifxChunks, true);
    } else if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) {
        ReadChunked(IffChunks, false);
        AddAiffTextChunks();
    } else if (std::memcmp(head, AsfHeaderGuid, sizeof AsfHeaderGuid) == 0) {
        ReadAsf(ReadNumber(head + 16, 8, false));
    } else if (is(4, "ftyp")) {
        if (!ReadMp4())
            ReadByFfmpeg();
    } else {
        trailing = true;
    }
    if (trailing) {
        const bool ape = ReadApe();
        ReadPrefixes(prefixes);
        const bool id3v1 = ReadId3v1();
        if (!ape && !id3v1 && start == 0 && !is(0, "fLaC"))
            ReadByFfmpeg();
    }
    FromFields();
    NoteUncarried();
    tags_.leftOut = budget_.LeftOut();
    return std::move(tags_);
}

} // namespace

SourceTags media::ReadSourceTags(const std::string& path)
{
    std::string error;
    const UniqueFd file = OpenRegularFile(path, error);
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0)
        return {};
    try {
        return Reader(file.get(), uint64_t(status.st_size), path).Read();
    } catch (const std::exception& e) {
        // Out of memory on a malformed size: the file is still worth encoding,
        // but not without saying what its MP3 lacks.
        SourceTags none;
        none.leftOut.push_back(std::string("tags, whose reading failed: ") + e.what());
        return none;
    }
}
