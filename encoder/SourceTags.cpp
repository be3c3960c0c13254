/*
 * Reads the text fields, ReplayGain values and one cover of a source into a SourceTags, and writes
 * such a set into an MP3 or lists it as lines. Reading turns TagLib's property map into the
 * fields, then adds what that map leaves out for the file's format. Writing notes the size and
 * both ends of the MP3, saves the tags, then checks that the same audio follows them, so it has to
 * run on a finished file without tags. A failed read gives an empty set; a failed write gives its
 * cause as text, and an empty text means success.
 */
#include "SourceTags.h"

#include "SndFile.h"

#include <QByteArrayView>
#include <QString>
#include <QUtf8StringView>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

namespace {

// Upper case matters: AddAsfReplayGain compares these with upper-cased attribute names. The order
// here is also the order of the entries in SourceTags::replayGain.
constexpr const char* ReplayGainKeys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                           "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};

// ID3v2 sizes are 28-bit; a larger picture would make a tag no reader accepts.
constexpr size_t MaxCoverBytes = 16u << 20;

std::string Utf8(const TagLib::String& s)
{
    // true asks for UTF-8; the default would give Latin-1 and lose other characters.
    return s.to8Bit(true);
}

TagLib::String Unicode(const std::string& s)
{
    // The encoding has to be named, since TagLib takes a std::string as Latin-1 otherwise and
    // would garble what Utf8 produced.
    return TagLib::String(s, TagLib::String::UTF8);
}

// The first value of a key, or "" when the key is missing or has no values. Of two artists "A" and
// "B" this keeps "A".
std::string First(const TagLib::PropertyMap& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->second.isEmpty() ? std::string() : Utf8(it->second.front());
}

// "n" with "N" from a separate total field gives "n/N"; "n/N" stays.
std::string WithTotal(std::string number, const std::string& total)
{
    // "3" with "12" becomes "3/12". An empty number stays empty, so a total alone does not turn
    // into "/12".
    if (!number.empty() && !total.empty() && number.find('/') == std::string::npos)
        number += "/" + total;
    return number;
}

std::string SniffMime(const TagLib::ByteVector& data)
{
    if (data.startsWith(TagLib::ByteVector("\x89PNG", 4)))
        return "image/png";
    if (data.startsWith(TagLib::ByteVector("\xFF\xD8", 2)))
        return "image/jpeg";
    // Data that matches neither signature is labelled JPEG as well, so that a cover does not end
    // up without a MIME type.
    return "image/jpeg";
}

// Copies the picture into tags, so it outlives the TagLib file it came from. An empty picture, or
// one above 16 MiB (16,777,216 bytes), is left out without an error, and the other tags are kept.
void SetCover(SourceTags& tags, const TagLib::ByteVector& data, const TagLib::String& mime)
{
    if (data.isEmpty() || data.size() > MaxCoverBytes)
        return;
    tags.cover.assign(data.data(), data.size());
    tags.coverMime = mime.isEmpty() ? SniffMime(data) : Utf8(mime);
}

template <typename Pictures>
void PickXiphCover(SourceTags& tags, const Pictures& pictures)
{
    const TagLib::FLAC::Picture* chosen = nullptr;
    // Takes the first front cover, or the first picture of another type when there is no front
    // cover. With the types other, front, front the second is chosen: a front cover already chosen
    // is not replaced.
    for (const TagLib::FLAC::Picture* picture : pictures)
        if (!chosen || (picture->type() == TagLib::FLAC::Picture::FrontCover &&
                        chosen->type() != TagLib::FLAC::Picture::FrontCover))
            chosen = picture;
    if (chosen)
        SetCover(tags, chosen->data(), chosen->mimeType());
}

// Chooses as PickXiphCover does, among the APIC frames. A null id3 means the file has no such tag
// and leaves the cover empty.
void PickId3Cover(SourceTags& tags, const TagLib::ID3v2::Tag* id3)
{
    if (!id3)
        return;
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (const TagLib::ID3v2::Frame* frame : id3->frameList("APIC")) {
        // The list holds pointers to the base frame class; an APIC frame that TagLib did not build
        // as a picture frame gives null here and is passed over.
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && (!chosen || (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover &&
                                    chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover)))
            chosen = picture;
    }
    if (chosen)
        SetCover(tags, chosen->picture(), chosen->mimeType());
}

void PickAsfCover(SourceTags& tags, TagLib::ASF::Tag* asf)
{
    if (!asf || !asf->contains("WM/Picture"))
        return;
    // A default-constructed picture is not valid, which stands for "none chosen yet" in the tests
    // below.
    TagLib::ASF::Picture chosen;
    for (const TagLib::ASF::Attribute& attribute : asf->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        // An attribute that does not parse as a picture must not take the place of a usable one.
        if (!picture.isValid())
            continue;
        if (!chosen.isValid() || (picture.type() == TagLib::ASF::Picture::FrontCover &&
                                  chosen.type() != TagLib::ASF::Picture::FrontCover))
            chosen = picture;
    }
    if (chosen.isValid())
        SetCover(tags, chosen.picture(), chosen.mimeType());
}

// The RIFF INFO chunk fills what an "id3 " chunk left empty.
void AddInfoChunk(TagLib::PropertyMap& map, const TagLib::RIFF::Info::Tag* info)
{
    if (!info)
        return;
    // Both IPRT and ITRK can hold the track number. The order decides: once IPRT has put in a
    // value, the key exists and ITRK is ignored.
    const std::array<std::pair<const char*, const char*>, 8> fields{{{"INAM", "TITLE"},
                                                                      {"IART", "ARTIST"},
                                                                      {"IPRD", "ALBUM"},
                                                                      {"ICMT", "COMMENT"},
                                                                      {"IGNR", "GENRE"},
                                                                      {"ICRD", "DATE"},
                                                                      {"IPRT", "TRACKNUMBER"},
                                                                      {"ITRK", "TRACKNUMBER"}}};
    for (const auto& [chunk, key] : fields) {
        const TagLib::String value = info->fieldText(chunk);
        // A key that the ID3 tag already set is kept, so this has to run after the ID3 properties
        // are in the map.
        if (!value.isEmpty() && !map.contains(key))
            map.insert(key, TagLib::StringList(value));
    }
}

// TagLib's map leaves WMA's ReplayGain attributes out; writers spell them in
// either case.
void AddAsfReplayGain(SourceTags& tags, const TagLib::ASF::Tag* asf)
{
    // Values already found through the property map win; adding to them could list the same key
    // twice.
    if (!asf || !tags.replayGain.empty())
        return;
    const TagLib::ASF::AttributeListMap& attributes = asf->attributeListMap();
    for (const char* key : ReplayGainKeys)
        for (const auto& [name, values] : attributes) {
            if (name.upper() != key || values.isEmpty())
                continue;
            if (std::string value = Utf8(values.front().toString()); !value.empty())
                tags.replayGain.emplace_back(key, std::move(value));
            // Leaves the loop over the attributes and goes on to the next key, so a file that
            // holds one name in both upper and lower case gives a single entry.
            break;
        }
}

SourceTags FromProperties(const TagLib::PropertyMap& map)
{
    SourceTags tags;
    tags.title = First(map, "TITLE");
    tags.artist = First(map, "ARTIST");
    tags.album = First(map, "ALBUM");
    tags.albumArtist = First(map, "ALBUMARTIST");
    // The total has two spellings; TRACKTOTAL wins and TOTALTRACKS is the fallback. The disc total
    // below works the same way.
    tags.track = WithTotal(First(map, "TRACKNUMBER"), First(map, "TRACKTOTAL").empty()
                                                          ? First(map, "TOTALTRACKS")
                                                          : First(map, "TRACKTOTAL"));
    tags.disc = WithTotal(First(map, "DISCNUMBER"), First(map, "DISCTOTAL").empty()
                                                        ? First(map, "TOTALDISCS")
                                                        : First(map, "DISCTOTAL"));
    tags.date = First(map, "DATE");
    tags.genre = First(map, "GENRE");
    tags.comment = First(map, "COMMENT");
    // Some writers keep the comment under DESCRIPTION; it counts when COMMENT gave no text.
    if (tags.comment.empty())
        tags.comment = First(map, "DESCRIPTION");
    tags.composer = First(map, "COMPOSER");
    for (const char* key : ReplayGainKeys)
        if (std::string value = First(map, key); !value.empty())
            tags.replayGain.emplace_back(key, std::move(value));
    return tags;
}

// Text as UTF-8: AIFF's text chunks are plain bytes, mostly Latin-1.
std::string AsUtf8(const char* text)
{
    // sf_get_string gives null for a text the file does not have.
    if (!text)
        return {};
    const QByteArrayView bytes(text);
    // A lone byte E9 is not valid UTF-8, so it is read as Latin-1 and becomes C3 A9. Text that is
    // already valid UTF-8, plain ASCII included, passes through unchanged.
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
        return std::string(text);
    return QString::fromLatin1(bytes).toStdString();
}

// NAME, AUTH and ANNO: the text chunks older AIFF writers use instead of an
// ID3 chunk. TagLib passes over them; libsndfile reads them.
void AddAiffTextChunks(const std::string& path, SourceTags& tags)
{
    const SndFile file(path);
    if (!file.IsOpen())
        return;
    const auto fill = [&](std::string& field, int which) {
        // Fills empty fields alone, so what the ID3 chunk said wins over the text chunks.
        if (field.empty())
            field = AsUtf8(sf_get_string(file.Handle(), which));
    };
    fill(tags.title, SF_STR_TITLE);
    fill(tags.artist, SF_STR_ARTIST);
    fill(tags.comment, SF_STR_COMMENT);
}

// May throw; ReadSourceTags catches that. A file TagLib cannot recognise or parse gives an empty
// set.
SourceTags Read(const std::string& path)
{
    // false skips the audio properties, which are not used here. ref owns the file, and with it
    // the tags and pictures the code below points to, so it has to live until the covers are
    // copied.
    const TagLib::FileRef ref(path.c_str(), false);
    TagLib::File* file = ref.file();
    if (!file || !file->isValid())
        return {};
    TagLib::PropertyMap map;
    SourceTags tags;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // The tag union's own map only knows the fields both kinds share.
        if (wav->hasID3v2Tag())
            map = wav->ID3v2Tag()->properties();
        if (wav->hasInfoTag())
            AddInfoChunk(map, wav->InfoTag());
        tags = FromProperties(map);
        if (wav->hasID3v2Tag())
            PickId3Cover(tags, wav->ID3v2Tag());
        return tags;
    }
    tags = FromProperties(file->properties());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        PickXiphCover(tags, flac->pictureList());
    } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
        // tag() returns the general tag type, so a second cast is needed to reach the pictures of
        // the Xiph comment.
        if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()))
            PickXiphCover(tags, xiph->pictureList());
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        PickId3Cover(tags, aiff->tag());
        // Has to come after FromProperties, because it fills the fields that are still empty.
        AddAiffTextChunks(path, tags);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        // FFmpeg writes the description as an attribute, where TagLib's map does not look.
        if (tags.comment.empty() && asf->tag() && asf->tag()->contains("Description"))
            tags.comment = Utf8(asf->tag()->attribute("Description").front().toString());
        AddAsfReplayGain(tags, asf->tag());
        PickAsfCover(tags, asf->tag());
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        PickId3Cover(tags, mpeg->ID3v2Tag());
    }
    return tags;
}

// The text fields in the order they are written and listed.
struct TextField {
    const char* key;   // TagLib's property name
    const char* label; // in a listing
    // A pointer to member lets one table serve both ToProperties and DescribeTags.
    std::string SourceTags::*member;
};
// A field added here also needs its line in FromProperties, which fills it, and in
// SourceTags::Empty, or a set holding that field alone would count as empty and not be written.
constexpr TextField TextFields[] = {
    {"TITLE", "title", &SourceTags::title},
    {"ARTIST", "artist", &SourceTags::artist},
    {"ALBUM", "album", &SourceTags::album},
    {"ALBUMARTIST", "album artist", &SourceTags::albumArtist},
    {"TRACKNUMBER", "track", &SourceTags::track},
    {"DISCNUMBER", "disc", &SourceTags::disc},
    {"DATE", "date", &SourceTags::date},
    {"GENRE", "genre", &SourceTags::genre},
    {"COMMENT", "comment", &SourceTags::comment},
    {"COMPOSER", "composer", &SourceTags::composer},
};

// The reverse of FromProperties. Empty fields are left out, so no blank frames are made for them.
TagLib::PropertyMap ToProperties(const SourceTags& tags)
{
    TagLib::PropertyMap map;
    const auto put = [&](const char* key, const std::string& value) {
        if (!value.empty())
            map.insert(key, TagLib::StringList(Unicode(value)));
    };
    for (const TextField& field : TextFields)
        put(field.key, tags.*field.member);
    for (const auto& [name, value] : tags.replayGain)
        put(name.c_str(), value);
    return map;
}

// The first and last bytes of a file, and its size, to find them again.
struct Edges {
    uint64_t size = 0;
    std::string head;
    std::string tail;
};

constexpr size_t EdgeBytes = 64;

// Reads both ends of the size bytes that start at offset. The caller must make sure that the range
// lies within the file; a read past its end gives false.
bool ReadEdges(const std::string& path, uint64_t offset, uint64_t size, Edges& edges)
{
    std::ifstream in(path, std::ios::binary);
    // Ranges shorter than 64 bytes are held whole in both head and tail. With 100 bytes the two
    // overlap: head covers bytes 0 to 63 and tail 36 to 99.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(EdgeBytes, size));
    edges.size = size;
    edges.head.assign(n, '\0');
    edges.tail.assign(n, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(edges.head.data(), static_cast<std::streamsize>(n));
    in.seekg(static_cast<std::streamoff>(offset + size - n));
    in.read(edges.tail.data(), static_cast<std::streamsize>(n));
    // A failed open, seek or short read leaves the stream in a failed state that the later steps
    // do not clear, so one test at the end covers them all.
    return bool(in);
}

// Gives 0 on failure too, so a caller cannot tell a missing file from an empty one; WriteMp3Tags
// refuses both.
uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// TagLib does not report a short write (a full disk, a size limit): the audio
// must still sit, unchanged at both ends, right after the new ID3v2 tag.
bool AudioFollowsTag(const std::string& path, const Edges& before, bool id3v1)
{
    std::ifstream in(path, std::ios::binary);
    char header[10] = {};
    if (!in.read(header, sizeof header) || std::string(header, 3) != "ID3")
        return false;
    // An ID3v2 size has seven bits in each of its four bytes, the highest byte first.
    const auto b = [&](int i) { return uint64_t(uint8_t(header[i]) & 0x7F); };
    // The stored size leaves out the 10-byte header. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257,
    // so the audio starts at 267.
    const uint64_t tagSize = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    // An ID3v1 tag is 128 bytes at the end of the file. With a tag of 267 bytes and 1000 bytes of
    // audio the file must have 1395 bytes with it and 1267 without.
    if (FileSize(path) != tagSize + before.size + (id3v1 ? 128 : 0))
        return false;
    Edges after;
    // Compares the two ends, not the audio between them; together with the exact size this shows a
    // cut or shifted file without reading it all.
    return ReadEdges(path, tagSize, before.size, after) && after.head == before.head &&
           after.tail == before.tail;
}

} // namespace

// coverMime is not asked, as it means nothing without cover bytes.
bool SourceTags::Empty() const
{
    return title.empty() && artist.empty() && album.empty() && albumArtist.empty() &&
           track.empty() && disc.empty() && date.empty() && genre.empty() && comment.empty() &&
           composer.empty() && replayGain.empty() && cover.empty();
}

// Callers cannot tell a failed read from a file without tags: both give an empty set.
SourceTags ReadSourceTags(const std::string& path)
{
    try {
        return Read(path);
    } catch (const std::exception&) {
        // Out of memory on a malformed size: the file is still worth encoding.
        return {};
    }
}

std::string WriteMp3Tags(const std::string& mp3Path, const SourceTags& tags,
                         const Mp3TagOptions& options)
{
    // Nothing to write counts as success and leaves the file untouched.
    if (!options.enabled || tags.Empty())
        return {};
    try {
        // The encoder's file carries no tag yet: all of it is audio.
        Edges audio;
        if (!ReadEdges(mp3Path, 0, FileSize(mp3Path), audio) || audio.size == 0)
            return "cannot read " + mp3Path + " to write its tags";
        {
            // Closed before the check: TagLib's writes sit in a stdio buffer until then.
            TagLib::MPEG::File file(mp3Path.c_str(), false);
            if (!file.isValid() || file.readOnly())
                return "cannot open " + mp3Path + " to write its tags";
            TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(true);
            // setProperties hands back what it could not store. Stopping here, before save, leaves
            // the MP3 as it was instead of dropping fields silently.
            const TagLib::PropertyMap rejected = id3->setProperties(ToProperties(tags));
            if (!rejected.isEmpty())
                return "cannot write the tags " + Utf8(rejected.toString()) + " into " + mp3Path;
            if (!tags.cover.empty()) {
                // The unique_ptr frees the frame if one of the setters throws before the tag takes
                // it over.
                auto picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
                picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                picture->setMimeType(Unicode(tags.coverMime));
                picture->setPicture(TagLib::ByteVector(tags.cover.data(),
                                                       static_cast<unsigned int>(tags.cover.size())));
                id3->addFrame(picture.release()); // the tag owns its frames
            }
            const int kinds = TagLib::MPEG::File::ID3v2 | (options.id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
            // StripOthers removes the kinds of tag not named in kinds. That agrees with
            // AudioFollowsTag, which allows for an ID3v2 tag and, when asked for, an ID3v1 tag.
            if (!file.save(kinds, TagLib::File::StripOthers,
                           options.id3v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3))
                return "cannot write the tags into " + mp3Path;
        }
        // From save on, an error can leave the MP3 already changed, unlike the returns before it.
        if (!AudioFollowsTag(mp3Path, audio, options.id3v1))
            return "the tags could not be written whole into " + mp3Path;
    } catch (const std::exception& e) {
        return "cannot write the tags into " + mp3Path + ": " + e.what();
    }
    return {};
}

// One "name: value" line for each part that is not empty: the text fields in table order, then
// ReplayGain, then the cover. An empty set gives no lines.
std::vector<std::string> DescribeTags(const SourceTags& tags)
{
    std::vector<std::string> lines;
    const auto add = [&](const std::string& name, const std::string& value) {
        if (!value.empty())
            lines.push_back(name + ": " + value);
    };
    for (const TextField& field : TextFields)
        add(field.label, tags.*field.member);
    for (const auto& [name, value] : tags.replayGain)
        add(name, value);
    // The cover is told by type and size, as in "cover: image/png, 2048 bytes".
    if (!tags.cover.empty())
        lines.push_back("cover: " + tags.coverMime + ", " + std::to_string(tags.cover.size()) +
                        " bytes");
    return lines;
}
