// Source tags and covers through EncodeFile into the MP3, read back with TagLib.
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"

#include "Debug.h"
#include "FileSizeCap.h"
#include "Mp3Frames.h"
#include "TestAudio.h"
#include "encoder/wma/asfread.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

using Fields = std::map<std::string, std::string>; // PropertyMap key -> value

// The encoding has to be named: TagLib takes a plain std::string for Latin-1, which would turn the
// Cyrillic and Japanese titles below into garbage.
TagLib::String U(const std::string& s)
{
    return TagLib::String(s, TagLib::String::UTF8);
}

TagLib::ByteVector Bytes(const std::string& s)
{
    return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

// A file that cannot be opened reads as an empty string, so a caller that indexes into the result
// has to check its size first.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small PNG made here, so the cover is a real picture, not a fixture.
std::string TinyPng()
{
    // The 6 by 4 size is repeated in XiphPicture and has to change with it. The colour steps stay
    // within a byte: 40 * 5 = 200 for red and 60 * 3 = 180 for green.
    QImage image(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Everything a full source holds, as the MP3 should show it.
Fields FullFields()
{
    // Track and disc stand in the combined "number/total" form that ID3v2 uses; sources that store
    // them differently are converted on the way in, as XiphMap does, and must come out combined
    // again.
    return {{"TITLE", "Song Title"},       {"ARTIST", "Some Artist"},
            {"ALBUM", "An Album"},         {"ALBUMARTIST", "Album Artist"},
            {"TRACKNUMBER", "3/12"},       {"DISCNUMBER", "1/2"},
            {"DATE", "2021"},              {"GENRE", "Jazz"},
            {"COMMENT", "A comment"},      {"COMPOSER", "A Composer"},
            {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.988"},
            {"REPLAYGAIN_ALBUM_GAIN", "-7.10 dB"}, {"REPLAYGAIN_ALBUM_PEAK", "0.999"}};
}

TagLib::PropertyMap ToMap(const Fields& fields)
{
    TagLib::PropertyMap map;
    for (const auto& [key, value] : fields)
        map.insert(U(key), TagLib::StringList(U(value)));
    return map;
}

// Vorbis comments keep the total in a field of its own.
TagLib::PropertyMap XiphMap(Fields fields)
{
    // Works on its own copy of the map. "3/12" becomes TRACKNUMBER 3 and TRACKTOTAL 12, "1/2"
    // becomes DISCNUMBER 1 and DISCTOTAL 2. A key that is absent is added by the lookup with an
    // empty value, has no slash and so gets no total.
    for (const char* key : {"TRACKNUMBER", "DISCNUMBER"}) {
        const std::string value = fields[key];
        if (const size_t slash = value.find('/'); slash != std::string::npos) {
            fields[key] = value.substr(0, slash);
            fields[key[0] == 'T' ? "TRACKTOTAL" : "DISCTOTAL"] = value.substr(slash + 1);
        }
    }
    return ToMap(fields);
}

// Returns a bare pointer that nothing frees until it is passed to addPicture, so call this only as
// the argument of that call.
TagLib::FLAC::Picture* XiphPicture(const std::string& png)
{
    auto* picture = new TagLib::FLAC::Picture; // the file or comment takes ownership
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setWidth(6);
    picture->setHeight(4);
    picture->setData(Bytes(png));
    return picture;
}

void AddId3Picture(TagLib::ID3v2::Tag* tag, const std::string& png)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns its frames
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType("image/png");
    frame->setPicture(Bytes(png));
    tag->addFrame(frame);
}

// One way to make a source. audio has to run first, since tag reopens the file it wrote. The main
// test both writes expected() and wants it back, so a field that a kind cannot hold is left out
// there, not skipped in the comparison.
struct SourceKind {
    const char* name;
    const char* extension;
    int rate;
    bool hasCover;
    // Writes the audio at path; false when the tool refused.
    std::function<bool(const std::string&)> audio;
    // Writes the fields and, when the kind holds one, the cover.
    std::function<bool(const std::string&, const Fields&, const std::string&)> tag;
    // What the MP3 shows of FullFields() for this kind.
    std::function<Fields()> expected;
};

// The returned function outlives this call, so format and rate are captured by value. The rate has
// to match the one in the SourceKind entry, which becomes the MP3's sample rate.
std::function<bool(const std::string&)> Sndfile(int format, int rate)
{
    return [=](const std::string& path) { return WriteTone(path, format, rate, 2, 1.3, 440); };
}

// The result is zero only when the shell found ffmpeg and it succeeded, so a machine without
// ffmpeg fails the WMA kinds at their ASSERT instead of passing over them.
bool FfmpegWma(const std::string& path)
{
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.3 "
                                "-ac 2 -ar 44100 -c:a wmav2 -b:a 128k '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// An empty png means no cover. In FLAC the picture is a block of the file, beside the comment,
// hence addPicture on the file and not on the tag.
bool TagFlac(const std::string& path, const Fields& fields, const std::string& png)
{
    TagLib::FLAC::File file(path.c_str(), false);
    file.xiphComment(true)->setProperties(XiphMap(fields));
    if (!png.empty())
        file.addPicture(XiphPicture(png));
    return file.save();
}

// Vorbis and Opus files both give a Xiph comment from tag(), so one body serves both. Ogg has no
// picture block as FLAC does: the cover is stored inside the comment itself.
template <typename OggFile>
bool TagOgg(const std::string& path, const Fields& fields, const std::string& png)
{
    OggFile file(path.c_str(), false);
    file.tag()->setProperties(XiphMap(fields));
    if (!png.empty())
        file.tag()->addPicture(XiphPicture(png));
    return file.save();
}

// RIFF INFO holds only the common fields and no picture.
Fields InfoFields()
{
    // The track is "3" without its total, because this is the map the INFO chunks are filled from
    // and the MP3 is compared with.
    const Fields full = FullFields();
    return {{"TITLE", full.at("TITLE")}, {"ARTIST", full.at("ARTIST")},
            {"ALBUM", full.at("ALBUM")}, {"COMMENT", full.at("COMMENT")},
            {"GENRE", full.at("GENRE")}, {"DATE", full.at("DATE")},
            {"TRACKNUMBER", "3"}};
}

bool TagWavInfo(const std::string& path, const Fields& fields, const std::string&)
{
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    TagLib::RIFF::Info::Tag* info = file.InfoTag();
    const std::map<std::string, const char*> chunks{
        {"TITLE", "INAM"}, {"ARTIST", "IART"}, {"ALBUM", "IPRD"}, {"COMMENT", "ICMT"},
        {"GENRE", "IGNR"}, {"DATE", "ICRD"},   {"TRACKNUMBER", "IPRT"}};
    // A field without a chunk in the table is passed over silently. Fields a caller wants back
    // from the MP3 therefore have to be among these seven.
    for (const auto& [key, value] : fields)
        if (chunks.count(key))
            info->setFieldText(chunks.at(key), U(value));
    return file.save(TagLib::RIFF::WAV::File::Info);
}

// Shares its extension and its audio with the INFO kind; the chunk saved here is what makes it a
// different source, one that can hold the full fields and a cover.
bool TagWavId3(const std::string& path, const Fields& fields, const std::string& png)
{
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    file.ID3v2Tag()->setProperties(ToMap(fields));
    if (!png.empty())
        AddId3Picture(file.ID3v2Tag(), png);
    return file.save(TagLib::RIFF::WAV::File::ID3v2);
}

bool TagAiff(const std::string& path, const Fields& fields, const std::string& png)
{
    TagLib::RIFF::AIFF::File file(path.c_str(), false);
    file.tag()->setProperties(ToMap(fields));
    // An AIFF file's tag is an ID3v2 tag, so the picture goes in as the same frame as in a WAV.
    if (!png.empty())
        AddId3Picture(file.tag(), png);
    return file.save();
}

// The WMA attribute names themselves, not TagLib's mapping of them.
bool TagWma(const std::string& path, const Fields& fields, const std::string& png)
{
    TagLib::ASF::File file(path.c_str(), false);
    TagLib::ASF::Tag* tag = file.tag();
    const std::map<std::string, std::string> names{
        {"ALBUM", "WM/AlbumTitle"},      {"ALBUMARTIST", "WM/AlbumArtist"},
        {"TRACKNUMBER", "WM/TrackNumber"}, {"DISCNUMBER", "WM/PartOfSet"},
        {"DATE", "WM/Year"},             {"GENRE", "WM/Genre"},
        {"COMPOSER", "WM/Composer"}};
    // Title, artist and comment have setters of their own because ASF stores them apart from the
    // named attributes. A key in the table gets its WM name, and whatever remains is taken for
    // ReplayGain: REPLAYGAIN_TRACK_GAIN is written as replaygain_track_gain.
    for (const auto& [key, value] : fields) {
        if (key == "TITLE") {
            tag->setTitle(U(value));
        } else if (key == "ARTIST") {
            tag->setArtist(U(value));
        } else if (key == "COMMENT") {
            tag->setComment(U(value));
        } else if (names.count(key)) {
            tag->setAttribute(U(names.at(key)), U(value));
        } else {
            // ReplayGain as foobar2000 spells it; FFmpeg's tagging below uses upper case.
            std::string name = key;
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            tag->setAttribute(U(name), U(value));
        }
    }
    if (!png.empty()) {
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setMimeType("image/png");
        picture.setPicture(Bytes(png));
        tag->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    }
    return file.save();
}

// FFmpeg writes its own date attribute, not WM/Year, and no picture.
Fields FfmpegFields()
{
    // DATE has to go for a second reason: FfmpegTags has no name for it, and its lookup throws on
    // an unknown key.
    Fields fields = FullFields();
    fields.erase("DATE");
    return fields;
}

// The same attributes as another program writes them.
bool FfmpegTags(const std::string& path, const Fields& fields, const std::string&)
{
    const std::map<std::string, const char*> names{
        {"TITLE", "title"},     {"ARTIST", "artist"}, {"ALBUM", "album"},
        {"ALBUMARTIST", "album_artist"}, {"TRACKNUMBER", "track"}, {"DISCNUMBER", "disc"},
        {"GENRE", "genre"},     {"COMMENT", "comment"}, {"COMPOSER", "composer"},
        {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN"},
        {"REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK"},
        {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN"},
        {"REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK"}};
    std::string command = "ffmpeg -v error -y -i '" + path + "' -c copy";
    // at() throws for a key outside the table, so pass fields from FfmpegFields or a subset of
    // them.
    for (const auto& [key, value] : fields)
        command += std::string(" -metadata ") + names.at(key) + "='" + value + "'";
    // ffmpeg cannot write to the file it is reading, so the tagged copy goes beside it and
    // replaces it afterwards. The copy's name ends in .wma too, since ffmpeg picks the container
    // by the extension. The rename runs only when ffmpeg succeeded.
    const std::string tagged = path + ".tagged.wma";
    command += " '" + tagged + "'";
    return std::system(command.c_str()) == 0 && ::rename(tagged.c_str(), path.c_str()) == 0;
}

// The two WAV kinds, like the two WMA kinds, have the same extension, so a test that wants their
// files kept apart has to build the path from the kind's name.
std::vector<SourceKind> Kinds()
{
    std::vector<SourceKind> kinds{
        {"FLAC", ".flac", 44100, true, Sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100), TagFlac, FullFields},
        {"Ogg Vorbis", ".ogg", 44100, true, Sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100),
         TagOgg<TagLib::Ogg::Vorbis::File>, FullFields},
        {"Opus", ".opus", 48000, true, Sndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000),
         TagOgg<TagLib::Ogg::Opus::File>, FullFields},
        {"WAV with INFO", ".wav", 44100, false, Sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100),
         TagWavInfo, InfoFields},
        {"WAV with id3", ".wav", 44100, true, Sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100),
         TagWavId3, FullFields},
        {"AIFF", ".aiff", 44100, true, Sndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100), TagAiff,
         FullFields},
    };
#ifdef ASFREAD_LIBRARY_PATH
    // The WMA kinds exist only in builds that know where the reader library is. The second has no
    // cover because FfmpegTags ignores the picture it is given.
    kinds.push_back({"WMA", ".wma", 44100, true, FfmpegWma, TagWma, FullFields});
    kinds.push_back({"WMA by FFmpeg", ".wma", 44100, false, FfmpegWma, FfmpegTags, FfmpegFields});
#endif
    return kinds;
}

// The size of the ID3v2 tag at the start of data, 0 when there is none.
size_t Id3v2Size(const std::string& data)
{
    if (data.size() < 10 || data.compare(0, 3, "ID3") != 0)
        return 0;
    // The size is stored in four bytes of seven bits each, highest first, and does not count the
    // 10-byte header. Bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio starts at 267.
    const auto b = [&](int i) { return size_t(uint8_t(data[i]) & 0x7F); };
    return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
}

// The defaults describe an MP3 without an ID3v2 tag. With several pictures the last one read stays
// in cover, so a test should look at the count as well.
struct Mp3Tags {
    bool hasId3v2 = false;
    bool hasId3v1 = false;
    int version = 0;
    Fields fields;
    std::string coverMime;
    std::string cover;
    int pictures = 0;
};

Mp3Tags ReadMp3(const std::string& path)
{
    Mp3Tags result;
    TagLib::MPEG::File file(path.c_str(), false);
    // Read before the early return, so that an MP3 with nothing but an ID3v1 tag is still reported
    // as having one.
    result.hasId3v1 = file.hasID3v1Tag();
    if (!file.hasID3v2Tag())
        return result;
    result.hasId3v2 = true;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    result.version = int(tag->header()->majorVersion());
    // Takes over whatever the tag holds, not just known keys, so comparing the maps also catches a
    // field too many. A second value of one key is joined with a line break and shows up as a
    // mismatch.
    for (const auto& [key, values] : tag->properties())
        result.fields[key.to8Bit(true)] = values.toString("\n").to8Bit(true);
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        ++result.pictures;
        result.coverMime = picture->mimeType().to8Bit(true);
        result.cover = std::string(picture->picture().data(), picture->picture().size());
        EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    }
    return result;
}

class TagsTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so the
    // binding is ended on that path too.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
#ifdef ASFREAD_LIBRARY_PATH
        ASSERT_TRUE(LoadAsfreadFrom(ASFREAD_LIBRARY_PATH));
#endif
    }
    void TearDown() override
    {
#ifdef ASFREAD_LIBRARY_PATH
        EndAsfreadBinding();
#endif
    }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // The caller gives the rate of the source, which replaces the one in the default
    // configuration; the Opus kind, for instance, has to be encoded at 48000. Without tag options
    // the encoder's defaults apply, which the tests expect to be ID3v2.3 without ID3v1.
    static EncodeVerdict Encode(const std::string& source, const std::string& output, int rate,
                                Mp3TagOptions tags = {})
    {
        EncodeJob job;
        job.source = source;
        job.output = output;
        job.config = DefaultEncoderConfig();
        job.tags = tags;
        job.config.dwSampleRate = static_cast<uint32_t>(rate);
        return EncodeFile(job, {}, {});
    }

    // The MP3's audio: whole by decoding, and the LAME header first after the tag.
    static void ExpectAudio(const std::string& mp3, double seconds, int rate)
    {
        // A failed ASSERT leaves just this helper, and the calling test goes on with its next
        // line. ASSERT also requires the helper to return void.
        const DecodedAudio decoded = DecodeAudio(mp3);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // 1152 samples are one frame of MPEG-1 Layer III, about 26 ms at 44100 and 24 ms at 48000:
        // the length may be off by a frame, not more.
        EXPECT_NEAR(decoded.Seconds(), seconds, 1152.0 / rate);
        // The length must be known from the file's header rather than estimated from the bitrate,
        // and the next check holds that stated length, less the start offset, to the same
        // tolerance.
        EXPECT_FALSE(decoded.lengthFromBitrate);
        EXPECT_NEAR(decoded.containerSeconds - decoded.startSeconds, seconds, 1152.0 / rate);
        const Mp3Scan scan = ScanMp3(mp3);
        ASSERT_TRUE(scan.ok);
        // Bytes between the ID3v2 tag and the first frame would count here, as after a tag whose
        // stated size is wrong.
        EXPECT_EQ(scan.leadingGarbage, 0);
        EXPECT_TRUE(scan.hasTag);
        // LAME marks a constant bitrate file with "Info" and a variable one with "Xing", so this
        // also depends on the default configuration being constant bitrate.
        EXPECT_TRUE(scan.tagIsInfo);
    }

    QTemporaryDir dir_;
};

TEST_F(TagsTest, EachSourceKindCarriesItsTagsAndCoverIntoTheMp3)
{
    const std::string png = TinyPng();
    // A PNG signature alone has 8 bytes. Had the picture failed to save, the empty string would
    // mean "no cover" to the taggers, so that is ruled out before the loop.
    ASSERT_GT(png.size(), 8u);
    for (const SourceKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        // "WAV with INFO" becomes WAV_with_INFO.wav, which keeps it apart from WAV_with_id3.wav
        // and the paths free of spaces.
        std::string name = kind.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        const std::string base = Path(name);
        const std::string source = base + kind.extension;
        ASSERT_TRUE(kind.audio(source));
        const Fields expected = kind.expected();
        ASSERT_TRUE(kind.tag(source, expected, kind.hasCover ? png : std::string()));

        // The same source without tags: the audio bytes the tagged MP3 must keep.
        const std::string bare = base + "-bare.mp3";
        // Encodes the very source that carries the tags, with tagging switched off, so the two
        // MP3s can differ in nothing but the tag.
        Mp3TagOptions off;
        off.enabled = false;
        ASSERT_EQ(Encode(source, bare, kind.rate, off).result, EncodeResult::Complete);
        const std::string mp3 = base + ".mp3";
        const EncodeVerdict verdict = Encode(source, mp3, kind.rate);
        ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;

        const Mp3Tags tags = ReadMp3(mp3);
        ASSERT_TRUE(tags.hasId3v2);
        EXPECT_EQ(tags.version, 3);
        EXPECT_FALSE(tags.hasId3v1);
        EXPECT_EQ(tags.fields, expected);
        if (kind.hasCover) {
            EXPECT_EQ(tags.pictures, 1);
            EXPECT_EQ(tags.coverMime, "image/png");
            EXPECT_EQ(tags.cover, png);
        } else {
            EXPECT_EQ(tags.pictures, 0);
        }

        const std::string tagged = ReadAll(mp3);
        const size_t tagSize = Id3v2Size(tagged);
        // More than the 10 bytes of the header: the tag has to hold something. A size of 0, for no
        // tag found, would make the comparison below start at the wrong place.
        ASSERT_GT(tagSize, 10u);
        // Compares up to the end of the file, so something appended behind the audio fails here as
        // much as a changed LAME header does.
        EXPECT_EQ(tagged.substr(tagSize), ReadAll(bare)) << "audio bytes changed by the tag";
        // A WMA encoder trims its own delay: the source's decoded length is the measure.
        const DecodedAudio original = DecodeAudio(source);
        ASSERT_TRUE(original.ok) << original.error;
        ExpectAudio(mp3, original.Seconds(), kind.rate);
    }
}

TEST_F(TagsTest, VersionAndId3v1AsAsked)
{
    const std::string source = Path("v.flac");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
    ASSERT_TRUE(TagFlac(source, FullFields(), {}));
    struct Case {
        bool id3v24;
        bool id3v1;
        int version;
    };
    // The four cases write to one path in turn, so each must also replace the MP3 and tags of the
    // case before. ID3v1 is combined with both versions, because asking for it must not change
    // which ID3v2 version is written.
    for (const Case& c : {Case{false, false, 3}, Case{true, false, 4}, Case{false, true, 3},
                          Case{true, true, 4}}) {
        SCOPED_TRACE(std::to_string(c.version) + (c.id3v1 ? " with ID3v1" : ""));
        Mp3TagOptions options;
        options.id3v24 = c.id3v24;
        options.id3v1 = c.id3v1;
        const std::string mp3 = Path("v.mp3");
        ASSERT_EQ(Encode(source, mp3, 44100, options).result, EncodeResult::Complete);
        const Mp3Tags tags = ReadMp3(mp3);
        EXPECT_EQ(tags.version, c.version);
        EXPECT_EQ(tags.hasId3v1, c.id3v1);
        EXPECT_EQ(tags.fields, FullFields());
        if (c.id3v1) {
            TagLib::MPEG::File file(mp3.c_str(), false);
            // ID3v1 has room for 30 characters; the 10 of this title fit and come back uncut.
            EXPECT_EQ(file.ID3v1Tag()->title(), "Song Title");
        }
        ExpectAudio(mp3, 1.0, 44100);
    }
}

TEST_F(TagsTest, SourceWithoutTagsGetsNoTag)
{
    const std::string source = Path("plain.wav");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
    const std::string mp3 = Path("plain.mp3");
    Mp3TagOptions options;
    options.id3v1 = true; // even when asked: nothing to write
    ASSERT_EQ(Encode(source, mp3, 44100, options).result, EncodeResult::Complete);
    const std::string data = ReadAll(mp3);
    ASSERT_GE(data.size(), 4u);
    // 0xFF opens an MPEG frame's sync, so the audio starts at the first byte, without a tag in
    // front.
    EXPECT_EQ(uint8_t(data[0]), 0xFF);
    EXPECT_NE(data.substr(0, 3), "ID3");
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG". The second of audio
    // keeps the file well above that size, which the subtraction needs.
    EXPECT_NE(data.substr(data.size() - 128, 3), "TAG");
    // Confirms the premise: the MP3 has no tag because the source had none to give, not because
    // they were lost on the way.
    EXPECT_TRUE(ReadSourceTags(source).Empty());
    ExpectAudio(mp3, 1.0, 44100);
}

// UTF-8 comments, UTF-16 ID3 frames and WMA attributes alike; RIFF INFO has
// no defined encoding and is left out.
TEST_F(TagsTest, NonLatinTextRoundTrips)
{
    // The emoji lie outside the 16-bit range, so UTF-16 needs two units for one of them and UTF-8
    // four bytes. They catch code that copes with Cyrillic and Japanese but splits or drops such
    // pairs.
    const Fields fields{{"TITLE", "Привет, мир"},
                        {"ARTIST", "坂本龍一"},
                        {"ALBUM", "Smile 😀 🎵"},
                        {"COMMENT", "日本語とРусский 👍"}};
    for (const SourceKind& kind : Kinds()) {
        if (std::string(kind.name) == "WAV with INFO")
            continue;
        // The versions differ in the text encodings they allow: 2.3 knows Latin-1 and UTF-16, and
        // UTF-8 came with 2.4, so a title can survive one and be lost in the other.
        for (const bool v24 : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (v24 ? " to ID3v2.4" : " to ID3v2.3"));
            const std::string source = Path(std::string("u") + kind.extension);
            // Made anew in each round: writing the audio again replaces the file together with the
            // tags of the round before.
            ASSERT_TRUE(kind.audio(source));
            ASSERT_TRUE(kind.tag(source, fields, {}));
            Mp3TagOptions options;
            options.id3v24 = v24;
            const std::string mp3 = Path("u.mp3");
            ASSERT_EQ(Encode(source, mp3, kind.rate, options).result, EncodeResult::Complete);
            EXPECT_EQ(ReadMp3(mp3).fields, fields);
        }
    }
}

#ifdef ASFREAD_LIBRARY_PATH
// A WMA attribute as the reader library serves it, empty when the file lacks it.
std::u16string AsfreadAttribute(const std::string& path, const std::u16string& name)
{
    // Declared first and so released last: the lock covers the whole run from Init to DeInit.
    AsfreadCycleLock lock;
    const AsfreadEntryPoints& asf = AsfreadEntries();
    std::u16string value;
    // The chain stops at the first step that returns a negative code, which leaves value empty.
    // DeInit below runs in either case.
    if (asf.Init() >= 0 && asf.SetParams(0, 0, 0, 1, 0, 0) >= 0 && asf.Open(path.c_str()) >= 0) {
        uint16_t length = 0;
        // The first call has no buffer and asks for the length, which is in bytes. "Title" with
        // its terminator takes 12 bytes, so the buffer gets 6 units and the second call fills it.
        if (asf.GetHeaderAttr(name.c_str(), nullptr, &length) >= 0 && length >= 2) {
            std::vector<char16_t> buffer(length / 2);
            if (asf.GetHeaderAttr(name.c_str(), buffer.data(), &length) >= 0)
                value.assign(buffer.data(), std::min<size_t>(length / 2, buffer.size()));
        }
    }
    asf.DeInit();
    // The length may count the terminating zero, which TagLib's string does not have; left in, it
    // would make equal texts differ.
    while (!value.empty() && value.back() == u'\0')
        value.pop_back();
    return value;
}

// The same attribute as TagLib's ASF reader sees it.
std::u16string TagLibAttribute(const std::string& path, const std::string& name)
{
    TagLib::ASF::File file(path.c_str(), false);
    const TagLib::ASF::Tag* tag = file.tag();
    TagLib::String value;
    // Title, author and description are members of TagLib's tag, not entries of its attribute map,
    // so they are fetched by their own getters. An attribute found nowhere gives an empty string,
    // as in AsfreadAttribute, so the two can be compared when the file lacks it.
    if (name == "Title")
        value = tag->title();
    else if (name == "Author")
        value = tag->artist();
    else if (name == "Description" && !tag->comment().isEmpty())
        value = tag->comment();
    else if (tag->contains(name))
        value = tag->attribute(name).front().toString();
    const std::string utf8 = value.to8Bit(true);
    return QString::fromStdString(utf8).toStdU16String();
}

// Our reader library and TagLib agree on every attribute that becomes a tag,
// whichever program wrote the file.
TEST_F(TagsTest, AsfreadAndTagLibReadTheSameWmaAttributes)
{
    const char* const names[] = {"Title",          "Author",         "WM/AlbumTitle",
                                 "WM/AlbumArtist", "WM/TrackNumber", "WM/PartOfSet",
                                 "WM/Year",        "WM/Genre",       "Description",
                                 "WM/Composer"};
    for (const SourceKind& kind : Kinds()) {
        // Chosen by extension to take in both WMA kinds. In a build without other entries of that
        // extension the loop body runs twice.
        if (std::string(kind.extension) != ".wma")
            continue;
        SCOPED_TRACE(kind.name);
        const std::string source = Path("attributes.wma");
        // Starts from what the kind can write, so FFmpeg's file has no DATE. Its WM/Year is then
        // expected to be missing for both readers alike.
        Fields fields = kind.expected();
        fields["TITLE"] = "Привет 😀";
        fields["ALBUM"] = "坂本龍一";
        ASSERT_TRUE(kind.audio(source));
        ASSERT_TRUE(kind.tag(source, fields, {}));
        for (const char* name : names) {
            SCOPED_TRACE(name);
            const std::u16string expected = TagLibAttribute(source, name);
            EXPECT_EQ(QString::fromStdU16String(AsfreadAttribute(source, QString(name).toStdU16String())),
                      QString::fromStdU16String(expected));
        }
        // Two empty strings count as agreement above, so this makes sure that the tagging really
        // reached the file.
        EXPECT_FALSE(TagLibAttribute(source, "WM/AlbumArtist").empty());
    }
}
#endif

// A source whose tag is huge or malformed: the MP3 is still whole.
TEST_F(TagsTest, HostileSourceTagsKeepTheAudio)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const std::string bigText(1 << 20, 'x');
    std::string bigCover = TinyPng();
    // Keeps the real PNG at the front and fills up to 3 MiB behind it, so it still begins like a
    // picture. That stays below the 16 MiB limit that FLAC's 24-bit block length sets, so the file
    // itself can be written.
    bigCover.resize(3 << 20, '\x5A');
    const std::vector<Case> cases{
        {"huge comment and cover",
         [&](const std::string& path) {
             return WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440) &&
                    TagFlac(path, {{"TITLE", "t"}, {"COMMENT", bigText}}, bigCover);
         }},
        {"id3 chunk with a size beyond the file",
         [&](const std::string& path) {
             if (!WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440))
                 return false;
             std::string data = ReadAll(path);
             // The tag header claims 7F 7F 7F 7F, in seven-bit bytes 268435455, while the body has
             // 27 bytes. The lengths 10 and 17 are given because the text holds zero bytes, at
             // which a plain literal would end.
             std::string body = std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) +
                                std::string("TIT2\x7F\xFF\xFF\xFF\x00\x00\x00garbage", 17);
             // RIFF chunks start at even offsets, so the 27 bytes are padded to 28. Only the sizes
             // inside the tag are false; the chunk's own size is true.
             body += std::string(body.size() % 2, '\0');
             const auto le32 = [](uint32_t v) {
                 return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
             };
             data += "id3 " + le32(uint32_t(body.size())) + body;
             // The RIFF size at offset 4 counts the file without its first 8 bytes. It is brought
             // up to date so that the new chunk lies inside the container and a reader gets as far
             // as the bad tag.
             data.replace(4, 4, le32(uint32_t(data.size() - 8)));
             std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
             return true;
         }},
        {"id3 chunk of random bytes",
         [&](const std::string& path) {
             if (!WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440))
                 return false;
             std::string data = ReadAll(path);
             std::string body(4000, '\0');
             // A fixed formula, so a failure can be repeated: i = 0 gives 13 >> 3 = 1, and i = 1
             // gives 7932 >> 3 = 991, whose low byte is 0xDF.
             for (size_t i = 0; i < body.size(); ++i)
                 body[i] = char((i * 7919u + 13u) >> 3);
             // With the marker in front, a reader takes the bytes for a tag and parses them,
             // instead of turning the chunk away at once. The 4000 bytes are even and need no
             // padding.
             body.replace(0, 3, "ID3");
             const auto le32 = [](uint32_t v) {
                 return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
             };
             data += "id3 " + le32(uint32_t(body.size())) + body;
             data.replace(4, 4, le32(uint32_t(data.size() - 8)));
             std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the case's name decides the extension: "huge" is a FLAC, both "id3"
        // cases are WAVs. A new case has to be named to suit.
        const std::string source = Path(std::string("hostile") + (c.name[0] == 'h' ? ".flac" : ".wav"));
        ASSERT_TRUE(c.make(source));
        const std::string mp3 = Path("hostile.mp3");
        // An MP3 left by the case before must not pass for the result of this one.
        fs::remove(mp3);
        const EncodeVerdict verdict = Encode(source, mp3, 44100);
        ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
        ExpectAudio(mp3, 1.0, 44100);
        fs::remove(source);
    }
}

// AIFF files from older writers hold NAME, AUTH and ANNO chunks, not an ID3
// chunk: their text was lost. Latin-1 bytes come out as Unicode.
TEST_F(TagsTest, AiffTextChunksAreCarriedOver)
{
    const std::string source = Path("old.aiff");
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(source.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The single byte E9 is é in Latin-1 but not valid UTF-8. The MP3 must show U+00E9, which
        // is the two bytes C3 A9 in UTF-8, so a mere copy of the byte would fail.
        sf_set_string(file, SF_STR_TITLE, "Caf\xe9 song");
        sf_set_string(file, SF_STR_ARTIST, "Old writer");
        sf_set_string(file, SF_STR_COMMENT, "annotation");
        std::vector<short> silence(44100);
        sf_writef_short(file, silence.data(), sf_count_t(silence.size()));
        sf_close(file);
    }
    const std::string mp3 = Path("old.mp3");
    const EncodeVerdict verdict = Encode(source, mp3, 44100);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    const Fields fields = ReadMp3(mp3).fields;
    // at() throws when the field is missing, which fails the test as well, though by an exception
    // and not by a comparison.
    EXPECT_EQ(fields.at("TITLE"), "Caf\u00e9 song");
    EXPECT_EQ(fields.at("ARTIST"), "Old writer");
    EXPECT_EQ(fields.at("COMMENT"), "annotation");
}

// A tag that cannot be written is a failure with a reason, never a quiet success.
TEST_F(TagsTest, WriteFailureIsReported)
{
    SourceTags tags;
    tags.title = "t";
    // The returned text is the reason for the failure, and an empty one means success; hence
    // empty() is refused here and wanted at the end.
    EXPECT_FALSE(WriteMp3Tags(Path("missing.mp3"), tags, {}).empty());
    const std::string notMp3 = Path("text.mp3");
    std::ofstream(notMp3) << "not an MP3 at all";
    ASSERT_EQ(::chmod(notMp3.c_str(), 0444), 0);
    if (::access(notMp3.c_str(), W_OK) != 0) { // root writes anyway
        EXPECT_FALSE(WriteMp3Tags(notMp3, tags, {}).empty());
    }
    // The same missing path as above, now with empty tags: with nothing to write, the absent file
    // is not an error.
    EXPECT_TRUE(WriteMp3Tags(Path("missing.mp3"), SourceTags{}, {}).empty()) << "nothing to write";
}

// TagLib reported a write cut short by a size limit as saved.
TEST_F(TagsTest, TagWriteCutShortFailsAndKeepsTheExistingMp3)
{
    const std::string source = Path("limit.flac");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
    std::string cover = TinyPng();
    // The cover has to be larger than the 1000 bytes of headroom given below. The audio then fits
    // under the limit and the tag does not, so it is the tag write that is cut short and not the
    // encoding.
    cover.resize(8000, '\1');
    ASSERT_TRUE(TagFlac(source, FullFields(), cover));
    Mp3TagOptions off;
    off.enabled = false;
    ASSERT_EQ(Encode(source, Path("bare.mp3"), 44100, off).result, EncodeResult::Complete);
    const auto bareSize = fs::file_size(Path("bare.mp3"));

    const std::string output = Path("limit.mp3");
    std::ofstream(output) << "an earlier MP3";
    // The cap lives inside this lambda and is lifted when it returns, before the checks below. The
    // bare MP3 had to be measured before that, with tags off, because the limit is built on its
    // size.
    const EncodeVerdict verdict = [&] {
        const FileSizeCap cap(bareSize + 1000);
        EXPECT_TRUE(cap.Active());
        return Encode(source, output, 44100);
    }();
    EXPECT_EQ(verdict.result, EncodeResult::Failed);
    EXPECT_NE(verdict.reason.find("tags"), std::string::npos) << verdict.reason;
    EXPECT_TRUE(ReadAll(output) == "an earlier MP3") << "the existing MP3 was touched";
    int leftovers = 0;
    // Counts entries whose name begins with "limit", apart from the source and the output. A
    // temporary file named otherwise would go unnoticed here, and bare.mp3 is rightly passed over.
    for (const auto& entry : fs::directory_iterator(Path("")))
        leftovers += entry.path().filename().string().find("limit") == 0 &&
                     entry.path().extension() != ".flac" && entry.path() != output;
    EXPECT_EQ(leftovers, 0);
}

// A stopped file is not whole: its shorter MP3 gets no tag.
TEST_F(TagsTest, StoppedFileGetsNoTag)
{
    const std::string source = Path("stop.flac");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 5.0, 440));
    ASSERT_TRUE(TagFlac(source, FullFields(), TinyPng()));
    EncodeJob job{source, Path("stop.mp3"), DefaultEncoderConfig(), false, {}, {}};
    const EncodeVerdict verdict = EncodeFile(
        job,
        [](uint64_t position, uint64_t total, int, int, bool& stop) { stop = position * 4 > total; },
        {});
    ASSERT_EQ(verdict.result, EncodeResult::Stopped) << verdict.reason;
    const std::string data = ReadAll(Path("stop.mp3"));
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(uint8_t(data[0]), 0xFF);
}

// A source of a few samples makes an MP3 of very few frames: TagLib must still
// find them to put the tag in front.
TEST_F(TagsTest, VeryShortSourceWithTags)
{
    const std::string source = Path("short.wav");
    // 100 samples are about 2.3 ms, less than a tenth of the 1152 that one frame holds.
    ASSERT_TRUE(WriteToneFrames(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, 440));
    ASSERT_TRUE(TagWavInfo(source, {{"TITLE", "short"}}, {}));
    const EncodeVerdict verdict = Encode(source, Path("short.mp3"), 44100);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_EQ(ReadMp3(Path("short.mp3")).fields, (Fields{{"TITLE", "short"}}));
    // The tolerance of one frame, 26 ms, is longer than the sound itself. For this file the weight
    // lies on the other checks: that it decodes, and that the LAME header directly follows the
    // tag.
    ExpectAudio(Path("short.mp3"), 100.0 / 44100, 44100);
}

} // namespace
