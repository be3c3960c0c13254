// Every field a source's tags hold reaches the MP3 or is named as left out,
// whatever the field, container or place of the tag: compared generically,
// not against a list of the fields mapped. Technical entries of a container
// (its encoder, its brands) are no tags and are not named.
#include "encoder/run/EncodeFile.h"
#include "encoder/media/FfmpegTags.h"
#include "encoder/tags/SourceTags.h"

#include "Debug.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

extern "C" {
#include <libavutil/dict.h>
}

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace zota::test;
using namespace std::string_literals;

namespace {

// Takes the length from the string, so embedded NULs in picture data survive.
TagLib::ByteVector Bytes(const std::string& s)
{
    return TagLib::ByteVector(s.data(), unsigned(s.size()));
}

// Byte order of RIFF chunk sizes, used for the INFO list built by hand: Le32(8) gives 08 00 00 00.
std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Byte order of MP4 atom sizes. It takes 64 bits so that callers can add up sizes without casts,
// but only the low 32 are written: a sum must stay below 4 GiB.
std::string Be32(uint64_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The untagged FLAC that the cases then tag: half a second of stereo tone.
bool Flac(const std::string& path)
{
    return WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440);
}

void AddFlacPicture(TagLib::FLAC::File& file, TagLib::FLAC::Picture::Type type, const std::string& data)
{
    auto* picture = new TagLib::FLAC::Picture; // the file owns it
    picture->setType(type);
    picture->setMimeType("image/jpeg");
    picture->setData(Bytes(data));
    file.addPicture(picture);
}

// An ID3v2.3 tag of its own, as a tagger puts one in front of any file.
std::string Id3Tag(const std::function<void(TagLib::ID3v2::Tag&)>& fill)
{
    // The process id keeps test processes running side by side apart. Calls within one process
    // share the name, which works because each removes the file before it returns.
    const std::string mp3 = (fs::temp_directory_path() / ("zota-id3-" + std::to_string(::getpid()))).string();
    // Four bytes stand in for the audio, so that there is a file for TagLib to put the tag in
    // front of; they are cut off again below.
    std::ofstream(mp3, std::ios::binary) << std::string(4, '\0');
    std::string tag;
    {
        // The false skips reading audio properties, as there is no audio here. The scope closes
        // the file before it is read back.
        TagLib::MPEG::File file(mp3.c_str(), false);
        fill(*file.ID3v2Tag(true));
        file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    }
    tag = FileContents(mp3);
    fs::remove(mp3);
    return tag.substr(0, tag.size() - 4);
}

bool Prepend(const std::string& path, const std::string& bytes)
{
    // Read whole before the stream below truncates the same file. An empty result means there was
    // nothing to put the tag in front of, and the caller's case then fails as not made.
    const std::string body = FileContents(path);
    if (body.empty())
        return false;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes << body;
    return true;
}

// Adds a frame without looking for one of the same id, so calling it twice with one id leaves two
// frames.
void Text(TagLib::ID3v2::Tag& tag, const char* id, const std::string& value)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8); // the tag owns it
    frame->setText(TagLib::String(value, TagLib::String::UTF8));
    tag.addFrame(frame);
}

// One source and what must become of its tags. make builds the file at the path it is given and
// returns false when it cannot, which stops the case. An empty leftOut is a strong claim: no note
// at all, no warning, and the source deleted after encoding.
struct FieldsCase {
    const char* name;
    const char* file;
    std::function<bool(const std::string&)> make;
    std::string title;                  // carried
    std::string album;                  // carried
    // The size alone tells the pictures apart; 0 means that no cover is expected.
    size_t coverBytes;                  // carried
    std::vector<std::string> leftOut;   // each named in a note
    // Searched case-sensitively as parts of a note by Named(), so a short entry such as "date"
    // rules out each note that contains it.
    std::vector<std::string> notNamed;  // in no note
};

// GoogleTest finds this by argument type and prints the case's name where it would otherwise dump
// the struct's bytes.
void PrintTo(const FieldsCase& c, std::ostream* out)
{
    *out << c.name;
}

// Only the recipes are built here; the files are made when a case runs, in that case's own
// directory. The lambdas that need front or back capture them by value, because these locals are
// gone by then.
std::vector<FieldsCase> Cases()
{
    const std::string front = TinyJpeg();
    // The same picture with 16 bytes more, so that the cover's size shows which of the two was
    // taken: the back cover in its place would be 16 bytes too long.
    const std::string back = front + std::string(16, '\x7f');
    return {
        // What a MusicBrainz tagger writes into a FLAC: once only twelve fields
        // arrived; now each has its frame and nothing is left out.
        {"PicardFlac", "picard.flac",
         [=](const std::string& path) {
             if (!Flac(path))
                 return false;
             TagLib::FLAC::File file(path.c_str(), false);
             // The true creates the comment block if the new file has none.
             TagLib::Ogg::XiphComment* c = file.xiphComment(true);
             const std::vector<std::pair<const char*, const char*>> fields{
                 {"TITLE", "Song"}, {"ARTIST", "Someone"}, {"ALBUM", "Record"},
                 {"ALBUMARTIST", "Someone"}, {"TRACKNUMBER", "2"}, {"TRACKTOTAL", "9"},
                 {"DATE", "2001-02-03"}, {"ARTISTSORT", "One, Some"}, {"ALBUMARTISTSORT", "One, Some"},
                 {"MUSICBRAINZ_TRACKID", "0b5f8c2a"}, {"MUSICBRAINZ_ALBUMID", "77dd61f1"},
                 {"ISRC", "GBAYE0000001"}, {"BPM", "120"}, {"LABEL", "A Label"},
                 {"LYRICS", "la la"}, {"ENCODER", "some flac encoder"},
                 {"REPLAYGAIN_TRACK_GAIN", "-4.00 dB"}};
             for (const auto& [key, value] : fields)
                 c->addField(key, TagLib::String(value, TagLib::String::UTF8), false);
             // The last argument of addField is false, which appends. With the default the second
             // PERFORMER and the second GENRE would replace the first, and the case would no
             // longer test fields with several values.
             c->addField("PERFORMER", "A (guitar)", false);
             c->addField("PERFORMER", "B (drums)", false);
             c->addField("GENRE", "Rock", false);
             c->addField("GENRE", "Pop", false);
             AddFlacPicture(file, TagLib::FLAC::Picture::FrontCover, front);
             AddFlacPicture(file, TagLib::FLAC::Picture::BackCover, back);
             return file.save();
         },
         "Song", "Record", front.size(), {},
         {"artistsort", "albumartistsort", "musicbrainz_trackid", "musicbrainz_albumid", "isrc", "bpm",
          "label", "lyrics", "performer", "genre", "back cover", "title", "encoder", "replaygain",
          "tracktotal", "albumartist;", "date"}},
        // A tagger's ID3v2 tag in front of a FLAC hid its own comments.
        {"Id3InFrontOfFlac", "prefixed.flac",
         [=](const std::string& path) {
             if (!Flac(path))
                 return false;
             {
                 // The scope closes the file, since Prepend rewrites it by path afterwards.
                 TagLib::FLAC::File file(path.c_str(), false);
                 file.xiphComment(true)->setTitle("Own title");
                 file.xiphComment(true)->addField("ALBUM", "Own album");
                 AddFlacPicture(file, TagLib::FLAC::Picture::FrontCover, front);
                 if (!file.save())
                     return false;
             }
             // Three ways a tag in front can meet the FLAC's own: the title differs, so the own
             // one wins and the other must be named; the artist has no rival; the cover holds the
             // same bytes as the own one. The last two must not be named.
             return Prepend(path, Id3Tag([&](TagLib::ID3v2::Tag& tag) {
                                tag.setTitle("Title in front");
                                tag.setArtist("Artist in front");
                                auto* picture = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns it
                                picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                                picture->setPicture(Bytes(front));
                                tag.addFrame(picture);
                            }));
         },
         "Own title", "Own album", front.size(), {"title in the ID3v2 tag in front"},
         {"artist", "cover", "album"}},
        // And a TTA's APE tag at its end.
        {"Id3InFrontOfTtaWithApe", "prefixed.tta",
         [=](const std::string& path) {
             if (!WriteEncodedAudio(path, EncodedFixtureNamed("Tta").kind, 0.5, 440,
                                    {{"title", "Own title"}, {"album", "Own album"}}))
                 return false;
             return Prepend(path, Id3Tag([](TagLib::ID3v2::Tag& tag) {
                                // The same title as in the file's own tag: a repeated value loses
                                // nothing, so unlike in the case above no note is expected and the
                                // source is deleted.
                                tag.setTitle("Own title");
                                tag.setArtist("Artist in front");
                            }));
         },
         "Own title", "Own album", 0, {}, {"title", "artist", "album"}},
        // ID3 frames in a WAV that the MP3 gets no frame for, and an INFO field.
        {"WavId3AndInfo", "frames.wav",
         [](const std::string& path) {
             if (!WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440))
                 return false;
             {
                 TagLib::RIFF::WAV::File file(path.c_str(), false);
                 TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
                 tag->setTitle("Wave");
                 tag->setAlbum("Waves");
                 Text(*tag, "TSRC", "GBAYE0000002");
                 Text(*tag, "TSSE", "Lavf"); // how it was encoded: no tag of the MP3's
                 Text(*tag, "TLEN", "500");
                 // The one frame here that must be named as left out, so this source is kept; the
                 // text frames around it must go unnamed.
                 auto* priv = new TagLib::ID3v2::PrivateFrame; // the tag owns it
                 priv->setOwner("com.example");
                 priv->setData("private");
                 tag->addFrame(priv);
                 if (!file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3))
                     return false;
             }
             // Read back after the scope has closed the file, as the INFO list goes behind what
             // TagLib saved.
             std::string bytes = FileContents(path);
             // Each field is an id, a size and its data. "Someone" and its NUL make 8 bytes.
             // "Lavf" and its NUL make 5, and the second NUL is padding to an even length, which
             // the size leaves out. The list comes to 4 + 16 + 14 = 34 bytes.
             const std::string info = "INFOICOP" + Le32(8) + "Someone\0"s + "ISFT" + Le32(5) + "Lavf\0\0"s;
             bytes += "LIST" + Le32(uint32_t(info.size())) + info;
             // The RIFF size at offset 4 counts the file without its first 8 bytes. Without this
             // update the added list would lie past the declared end, where a reader need not
             // look.
             bytes.replace(4, 4, Le32(uint32_t(bytes.size() - 8)));
             std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
             return true;
         },
         "Wave", "Waves", 0, {"ID3 frame PRIV"},
         {"encoding", "length", "ISFT", "isrc", "ICOP", "copyright"}},
        // MP4 items without a field: iTunes atoms and freeform ones.
        {"M4aItems", "items.m4a",
         [=](const std::string& path) {
             if (!WriteEncodedAudio(path, EncodedFixtureNamed("AacM4a").kind, 0.5, 440,
                                    {{"title", "Mp4"}, {"album", "Mp4s"}}, front))
                 return false;
             TagLib::MP4::File file(path.c_str());
             TagLib::MP4::Tag* tag = file.tag();
             // The octal escape is the byte A9 that opens this atom's name; octal ends after three
             // digits, so the letters after it are not swallowed.
             tag->setItem("\251lyr", TagLib::MP4::Item(TagLib::StringList("words")));
             tag->setItem("----:com.apple.iTunes:MusicBrainz Album Id", TagLib::MP4::Item(TagLib::StringList("77dd")));
             tag->setItem("----:com.apple.iTunes:Private Thing", TagLib::MP4::Item(TagLib::StringList("x")));
             // Must go unnamed like the other items here. notNamed lists it in two spellings
             // because the search minds case.
             tag->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::MP4::Item(TagLib::StringList(" 00000000")));
             tag->setItem("----:com.apple.iTunes:replaygain_track_gain",
                          TagLib::MP4::Item(TagLib::StringList("-1.00 dB")));
             return file.save();
         },
         "Mp4", "Mp4s", front.size(), {},
         {"itunsmpb", "iTunSMPB", "replaygain", "encod", "covr", "lyrics", "musicbrainz_albumid", "Private Thing"}},
        // Matroska through FFmpeg: any key it gives, but its track statistics.
        {"MatroskaKeys", "keys.mka",
         [](const std::string& path) {
             // The label and isrc keys are the case's own; encoder and duration, which it does not
             // set, must not turn up in a note either.
             return bool(WriteEncodedAudio(path, EncodedFixtureNamed("FlacMka").kind, 0.5, 440,
                                           {{"title", "Mka"}, {"album", "Mkas"}, {"label", "A Label"},
                                            {"isrc", "GBAYE0000003"}}));
         },
         "Mka", "Mkas", 0, {}, {"encoder", "duration", "label", "isrc"}},
    };
}

class FieldsLeftOut : public ::testing::TestWithParam<FieldsCase> {
protected:
    // Path("") is the temporary directory itself, so logs land beside the case's files and go with
    // them.
    void SetUp() override { SetLogDirectory(Path("")); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir dir_;
};

// Looks for what as a part of any note. The added ";" lets an entry ask for the end of a note:
// "albumartist;" matches a note ending in "albumartist" but not one ending in "albumartistsort".
bool Named(const std::vector<std::string>& notes, const std::string& what)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& note) { return (note + ";").find(what) != std::string::npos; });
}

// Checks each case twice: first the tags as read, then a whole encode that is asked to delete its
// source. The reading has to come first, since the source may be gone afterwards.
TEST_P(FieldsLeftOut, EachFieldIsCarriedOrNamed)
{
    const FieldsCase& c = GetParam();
    const std::string source = Path(c.file);
    ASSERT_TRUE(c.make(source));
    const SourceTags tags = ReadSourceTags(source);
    const std::string notes = ::testing::PrintToString(tags.leftOut);
    EXPECT_EQ(tags.title, c.title);
    EXPECT_EQ(tags.album, c.album);
    EXPECT_EQ(tags.cover.size(), c.coverBytes);
    for (const std::string& what : c.leftOut)
        EXPECT_TRUE(Named(tags.leftOut, what)) << what << " is not named in " << notes;
    for (const std::string& what : c.notNamed)
        EXPECT_FALSE(Named(tags.leftOut, what)) << what << " is named in " << notes;
    // Stricter than the loop above: a note that notNamed did not foresee fails here as well.
    if (c.leftOut.empty()) {
        EXPECT_TRUE(tags.leftOut.empty()) << notes;
    }

    // Whole, the source goes with --delete-source; else it stays, and the
    // warning names the same.
    const std::string before = FileContents(source);
    // Filled by position, so the order of EncodeJob's members matters: the true is the request to
    // delete the source, on which the checks below depend.
    EncodeJob job{source, ResultPathFor(source), DefaultEncoderConfig(), true, {}, {}};
    job.config.dwSampleRate = 44100;
    const EncodeVerdict verdict = EncodeFile(job, {}, {});
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    if (c.leftOut.empty()) {
        EXPECT_EQ(verdict.warning, "");
        // Nothing was lost, so the request is honoured. The checks after the return are for
        // sources that must stay.
        EXPECT_FALSE(fs::exists(source));
        return;
    }
    // The warning opens with the source's path, then names the same fields as the notes read
    // above, and ends by saying that the file stays.
    EXPECT_NE(verdict.warning.find(source + ": tags not carried over whole: "), std::string::npos)
        << verdict.warning;
    for (const std::string& what : c.leftOut)
        EXPECT_NE(verdict.warning.find(what), std::string::npos) << verdict.warning;
    EXPECT_NE(verdict.warning.find("; the source is kept"), std::string::npos) << verdict.warning;
    // Kept means untouched: the contents are compared, not just the file's existence.
    EXPECT_EQ(FileContents(source), before);
}

INSTANTIATE_TEST_SUITE_P(Tags, FieldsLeftOut, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FieldsCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the cases and hold only letters and digits.
                             return std::string(info.param.name);
                         });

// Many tags in time linear in their number: half a million keys, which a
// check against every key before would compare about 10^11 times.
TEST(FfmpegFields, HalfAMillionKeysOnceEachInTheirOrder)
{
    constexpr int Keys = 500000;
    // FFmpeg's dictionaries start as null pointers; av_dict_set allocates them on the first entry.
    AVDictionary* container = nullptr;
    AVDictionary* stream = nullptr;
    for (int i = 0; i < Keys; ++i) {
        const std::string key = "key" + std::to_string(i);
        // MULTIKEY: FFmpeg's own insert then skips its look-up.
        av_dict_set(&container, key.c_str(), std::to_string(i).c_str(), AV_DICT_MULTIKEY);
    }
    // Again in other case: the same key, once with the same value, once with another.
    av_dict_set(&container, "KEY7", "7", AV_DICT_MULTIKEY);
    // The container already holds key8 with the value 8, so this one loses and must be reported in
    // differing, in the spelling used here.
    av_dict_set(&stream, "Key8", "other", 0);
    // A stream's title is expected neither among the fields nor in differing, although the
    // container has none: the count below leaves no room for it.
    av_dict_set(&stream, "title", "Soundtrack", 0);
    av_dict_set(&stream, "stream only", "s", 0);
    const FfmpegTags tags = FfmpegFields(container, stream);
    // Freed before any check, so the result must own its strings rather than point into the
    // dictionaries.
    av_dict_free(&container);
    av_dict_free(&stream);
    // The half million keys and "stream only" make 500001: KEY7 repeats a key and its value, Key8
    // loses to key8, and the title is passed over. ASSERT, because the loop indexes up to Keys.
    ASSERT_EQ(tags.fields.size(), size_t(Keys) + 1);
    // Gathered into one flag, so that a shifted order gives one failure and not half a million.
    bool inOrder = true;
    for (int i = 0; i < Keys; ++i)
        inOrder = inOrder && tags.fields[size_t(i)].first == "key" + std::to_string(i) &&
                  tags.fields[size_t(i)].second == std::to_string(i);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(tags.fields.back(), std::make_pair(std::string("stream only"), std::string("s")));
    // KEY7 is absent: it has the same value as key7, so nothing is lost with it.
    EXPECT_EQ(tags.differing, std::vector<std::string>{"Key8"});
}

// A Matroska file with thousands of tags no table names: each is a field of
// its own, none left out.
TEST(FfmpegFields, ThousandsOfMatroskaTagsAreAllCarried)
{
    QTemporaryDir dir;
    const std::string metadata = dir.filePath("tags.txt").toStdString();
    const std::string source = dir.filePath("many.mka").toStdString();
    {
        std::ofstream out(metadata);
        // FFmpeg knows the format by this first line; one key=value pair per line follows.
        out << ";FFMETADATA1\ntitle=Many\n";
        for (int i = 0; i < 3000; ++i)
            out << "custom" << i << "=" << i << "\n";
    }
    // The tone is input 0 and the metadata file input 1, hence -map_metadata 1. It needs an ffmpeg
    // with the lavfi input on the PATH.
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.2 -f ffmetadata -i '" +
                                metadata + "' -map_metadata 1 -c:a flac '" + source + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const SourceTags tags = ReadSourceTags(source);
    EXPECT_EQ(tags.title, "Many");
    EXPECT_TRUE(tags.leftOut.empty()) << ::testing::PrintToString(tags.leftOut);
    // rfind with position 0 tests for a prefix. The keys were written in lower case and are
    // expected in upper case.
    EXPECT_EQ(std::count_if(tags.more.begin(), tags.more.end(),
                            [](const TagEntry& entry) { return entry.key.rfind("CUSTOM", 0) == 0; }),
              3000);
}

// An MP4 cover past what is read whole: only the cover is left out, and
// named; the title beside it arrives. A sparse file holds the cover.
TEST(Mp4Cover, PastItsBudgetOnlyTheCoverIsLeftOut)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("cover.m4a").toStdString();
    // 68157440 bytes. Only the declared size and the file's length carry it; no picture data is
    // written.
    constexpr uint64_t CoverBytes = 65u << 20;
    const std::string title = "Kept title";
    // The data atom is 16 bytes of header words and the 10 letters of the title, 26 in all; the
    // atom around it adds 8 and makes 34.
    const std::string nam = Be32(8 + 16 + title.size()) + "\251nam" + Be32(16 + title.size()) + "data" +
                            Be32(1) + Be32(0) + title;
    // Only the 24 bytes in front of the picture, while the sizes already count the picture itself.
    const std::string covrHead = Be32(8 + 16 + CoverBytes) + "covr" + Be32(16 + CoverBytes) + "data" +
                                 Be32(13) + Be32(0);
    // 8 for its own header, 34 for the title and 24 + CoverBytes for the cover: 68157506. The
    // sizes around it build on this, so a change to any part has to be counted here.
    const uint64_t ilst = 8 + nam.size() + 8 + 16 + CoverBytes;
    const std::string head = Be32(16) + "ftypM4A " + Be32(0) + Be32(8 + 8 + 12 + ilst) + "moov" +
                             Be32(8 + 12 + ilst) + "udta" + Be32(12 + ilst) + "meta" + Be32(0) +
                             Be32(ilst) + "ilst" + nam + covrHead;
    {
        std::ofstream out(path, std::ios::binary);
        out << head;
    }
    // Head and cover together end exactly where the cover atom ends, so the file is well formed
    // and only the size of the cover speaks against it.
    fs::resize_file(path, head.size() + CoverBytes);
    const SourceTags tags = ReadSourceTags(path);
    EXPECT_EQ(tags.title, title);
    EXPECT_TRUE(tags.cover.empty());
    ASSERT_EQ(tags.leftOut.size(), 1u) << ::testing::PrintToString(tags.leftOut);
    // A prefix test: the note must be about the cover and go on with a bracket.
    EXPECT_EQ(tags.leftOut.front().rfind("cover (", 0), 0u) << tags.leftOut.front();
}

} // namespace
