// Tags that cannot be carried whole are never dropped in silence: either the
// MP3 holds them whole, or the verdict names what was left out and a source
// to be deleted is kept. Hostile sizes are read within bounds.
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"

#include "Debug.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Three bytes in UTF-8. The cases expect exactly one of these for each bad unit, be it a stray
// byte or half a surrogate pair.
const std::string Replacement = "\xEF\xBF\xBD"; // U+FFFD

// The size is passed along, so zero bytes inside a picture do not end it early.
TagLib::ByteVector Bytes(const std::string& s)
{
    return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

void Store(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a caller opens it again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lowest byte first, as RIFF sizes and Vorbis comment lengths want it: 6 becomes 06 00 00 00. FLAC
// block lengths run the other way and are built by hand in InsertFlacBlock.
std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A picture-like blob of n bytes that starts as a PNG does.
std::string Picture(size_t n)
{
    std::string data = "\x89PNG\r\n\x1a\n";
    data.resize(n);
    // Starts after the 8 signature bytes. Each byte depends on its position alone, so equal sizes
    // give equal pictures.
    for (size_t i = 8; i < n; ++i)
        data[i] = char((i * 2654435761u) >> 13);
    return data;
}

// One second of sound; the loss test compares the decoded length with that.
bool Wav(const std::string& path)
{
    return WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
}

bool Flac(const std::string& path)
{
    return WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440);
}

// Appends a RIFF chunk to a WAV and fixes the RIFF size.
bool AppendChunk(const std::string& path, const std::string& id, const std::string& body)
{
    std::string bytes = FileContents(path);
    // 12 bytes are the least a WAV has: "RIFF", the size and "WAVE".
    if (bytes.size() < 12)
        return false;
    // RIFF chunks start at even offsets. An odd body gets one zero byte that its own size does not
    // count: a body of 15 bytes is stored as size 15 and takes up 16.
    bytes += id + Le32(uint32_t(body.size())) + body + std::string(body.size() % 2, '\0');
    // The RIFF size at offset 4 counts what follows the first 8 bytes, so it has to be taken after
    // the chunk and its padding are in.
    bytes.replace(4, 4, Le32(uint32_t(bytes.size() - 8)));
    Store(path, bytes);
    return true;
}

// Puts a metadata block right after STREAMINFO; TagLib cannot write the
// invalid text some taggers do.
bool InsertFlacBlock(const std::string& path, int type, const std::string& body)
{
    std::string bytes = FileContents(path);
    // 42 bytes are the "fLaC" marker (4), the STREAMINFO header (4) and its body (34). The new
    // block goes in at that offset.
    if (bytes.compare(0, 4, "fLaC") != 0 || bytes.size() < 42)
        return false;
    // The top bit of a block header marks the last metadata block. If STREAMINFO carried it, the
    // new block must take it over, or a reader would stop before the new block and take its bytes
    // for audio.
    const bool streamInfoLast = uint8_t(bytes[4]) & 0x80;
    bytes[4] = char(bytes[4] & 0x7F);
    std::string header(4, '\0');
    header[0] = char(type | (streamInfoLast ? 0x80 : 0));
    // The length has 24 bits, highest byte first, and leaves out the 4 header bytes: a body of 23
    // bytes gives 00 00 17. A body must stay below 16 MiB to fit.
    header[1] = char(body.size() >> 16);
    header[2] = char(body.size() >> 8);
    header[3] = char(body.size());
    bytes.insert(42, header + body);
    Store(path, bytes);
    return true;
}

// The body of a Vorbis comment block: vendor string, number of fields, then each field after its
// length. Fields go in as raw bytes, so invalid UTF-8 stays as given.
std::string VorbisBlock(const std::vector<std::string>& fields)
{
    std::string block = Le32(4) + "test" + Le32(uint32_t(fields.size()));
    for (const std::string& field : fields)
        block += Le32(uint32_t(field.size())) + field;
    return block;
}

struct Mp3Tags {
    std::string title;
    std::string comment;
    size_t coverBytes = 0;
};

// An MP3 without an ID3v2 tag gives empty strings and a cover of 0 bytes, which the title check
// then reports. With several pictures the size of the last one counts.
Mp3Tags ReadMp3(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    Mp3Tags tags;
    if (!file.hasID3v2Tag())
        return tags;
    tags.title = file.ID3v2Tag()->title().to8Bit(true);
    tags.comment = file.ID3v2Tag()->comment().to8Bit(true);
    for (const TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList("APIC"))
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            tags.coverBytes = picture->picture().size();
    return tags;
}

// One source file and what has to become of its tags. An empty leftOut makes the test demand a
// clean carry-over and a deleted source; otherwise it demands a warning with that text and an
// untouched source.
struct LossCase {
    const char* name;
    const char* file;
    std::function<bool(const std::string&)> make;
    // Whole: the MP3 shows these; lost: the warning names this.
    std::string title;
    // Compared only when leftOut is empty.
    size_t coverBytes;
    std::string leftOut; // empty: the tags must come whole
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

// The list is built when the tests are registered, before a fixture has its directory. So each
// case holds a function that writes the file later, and the lambdas capture by value because they
// outlive this call.
std::vector<LossCase> Cases()
{
    // 20971520 bytes. The picture is made inside the lambda, so the list itself does not hold it.
    constexpr size_t BigCover = 20u << 20;
    const std::string png = Picture(3000);
    return {
        // Covers over 16 MiB were skipped; ID3v2 holds 256 MiB.
        {"CoverOf20MiBInWavId3", "big.wav",
         [=](const std::string& path) {
             if (!Wav(path))
                 return false;
             TagLib::RIFF::WAV::File file(path.c_str(), false);
             file.ID3v2Tag()->setTitle("Big cover");
             auto* frame = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns it
             frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
             frame->setMimeType("image/png");
             frame->setPicture(Bytes(Picture(BigCover)));
             file.ID3v2Tag()->addFrame(frame);
             return file.save(TagLib::RIFF::WAV::File::ID3v2);
         },
         "Big cover", BigCover, ""},
        // Only FLAC's picture blocks were read, not a picture in the comments.
        {"FlacCoverInComment", "comment.flac",
         [=](const std::string& path) {
             if (!Flac(path))
                 return false;
             TagLib::FLAC::File file(path.c_str(), false);
             file.xiphComment(true)->setTitle("Cover in comment");
             auto* picture = new TagLib::FLAC::Picture; // the comment owns it
             picture->setType(TagLib::FLAC::Picture::FrontCover);
             picture->setMimeType("image/png");
             picture->setData(Bytes(png));
             // Added to the comment and not to the file, the picture is saved as a Base64
             // METADATA_BLOCK_PICTURE field instead of a FLAC picture block.
             file.xiphComment(true)->addPicture(picture);
             return file.save();
         },
         "Cover in comment", png.size(), ""},
        // One bad byte lost the whole field.
        {"InvalidUtf8InFlacTitle", "bad.flac",
         [](const std::string& path) {
             return Flac(path) &&
                    InsertFlacBlock(path, 4, VorbisBlock({"TITLE=Bad\xFFTitle", "ARTIST=Fine"}));
         },
         "Bad" + Replacement + "Title", 0, "invalid characters in title (replaced)"},
        {"LoneSurrogateInWavId3Title", "lone.wav",
         [](const std::string& path) {
             if (!Wav(path))
                 return false;
             TagLib::RIFF::WAV::File file(path.c_str(), false);
             // 0xD800 is the first half of a surrogate pair, here without its second half. ID3v2.3
             // has no UTF-8, so the title is stored as UTF-16 and the lone half gets into the
             // file.
             file.ID3v2Tag()->setTitle(TagLib::String(std::wstring{L'A', wchar_t(0xD800), L'B'}));
             return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
         },
         "A" + Replacement + "B", 0, "invalid characters in title (replaced)"},
        // Read without bound before: about ten bytes of memory per byte of text.
        {"HugeInfoComment", "info.wav",
         [](const std::string& path) {
             // INAM counts its closing zero, hence the explicit length 6. 5u << 20 is 5242880, the
             // number the warning must show. Both sizes are even, so no padding is needed inside
             // the list.
             return Wav(path) &&
                    AppendChunk(path, "LIST",
                                "INFOINAM" + Le32(6) + std::string("Title\0", 6) + "ICMT" + Le32(5u << 20) +
                                    std::string(5u << 20, 'c'));
         },
         "Title", 0, "comment (5242880 bytes"},
        {"HugeCommentFrameInWavId3", "frame.wav",
         [](const std::string& path) {
             if (!Wav(path))
                 return false;
             TagLib::RIFF::WAV::File file(path.c_str(), false);
             file.ID3v2Tag()->setTitle("Frame");
             file.ID3v2Tag()->setComment(TagLib::String(std::string(5u << 20, 'c')));
             return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
         },
         "Frame", 0, "comment ("},
        {"HugeOggComment", "huge.ogg",
         [](const std::string& path) {
             if (!WriteTone(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 1.0, 440))
                 return false;
             TagLib::Ogg::Vorbis::File file(path.c_str(), false);
             file.tag()->setTitle("Ogg");
             file.tag()->addField("COMMENT", TagLib::String(std::string(5u << 20, 'c')));
             return file.save();
         },
         "Ogg", 0, "comment (5242880 bytes"},
    };
}

class TagLoss : public ::testing::TestWithParam<LossCase> {
protected:
    // An empty name gives the temporary directory itself.
    void SetUp() override { SetLogDirectory(Path("")); }

    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // Runs the whole encode with deletion of the source asked for, so whether the source still
    // exists afterwards shows how the loss was judged. Only bestEffort differs between the two
    // tests.
    EncodeVerdict Encode(const std::string& source, bool bestEffort) const
    {
        EncodeJob job{source, ResultPathFor(source), DefaultEncoderConfig(), true, {}, {}};
        job.config.dwSampleRate = 44100;
        job.tagsBestEffort = bestEffort;
        return EncodeFile(job, {}, {});
    }

    QTemporaryDir dir_;
};

TEST_P(TagLoss, TagsComeWholeOrTheWarningNamesWhatIsLeftOutAndKeepsTheSource)
{
    const LossCase& c = GetParam();
    const std::string source = Path(c.file);
    ASSERT_TRUE(c.make(source));
    // Read before the encode, which may delete the source.
    const std::string before = FileContents(source);

    const EncodeVerdict verdict = Encode(source, false);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    const std::string mp3 = ResultPathFor(source);
    const DecodedAudio audio = DecodeAudio(mp3);
    ASSERT_TRUE(audio.ok) << audio.error;
    // The tolerance is one MP3 frame of 1152 samples, about 0.026 s at 44100 Hz.
    EXPECT_NEAR(audio.Seconds(), 1.0, 1152.0 / 44100);
    const Mp3Tags tags = ReadMp3(mp3);
    // Checked for lossy cases too: losing a comment must not cost the title.
    EXPECT_EQ(tags.title, c.title);
    if (c.leftOut.empty()) {
        EXPECT_EQ(verdict.warning, "");
        EXPECT_EQ(tags.coverBytes, c.coverBytes);
        EXPECT_FALSE(fs::exists(source)) << "a source carried whole is deleted as asked";
    } else {
        EXPECT_NE(verdict.warning.find(source + ": tags not carried over whole"), std::string::npos)
            << verdict.warning;
        EXPECT_NE(verdict.warning.find(c.leftOut), std::string::npos) << verdict.warning;
        EXPECT_NE(verdict.warning.find("the source is kept"), std::string::npos) << verdict.warning;
        ASSERT_TRUE(fs::exists(source));
        EXPECT_EQ(FileContents(source), before);
    }
}

// Said by the user: what could be carried is enough, and the source goes.
TEST_P(TagLoss, BestEffortDeletesTheSourceAndStillWarns)
{
    const LossCase& c = GetParam();
    if (c.leftOut.empty())
        GTEST_SKIP() << "nothing is left out";
    const std::string source = Path(c.file);
    ASSERT_TRUE(c.make(source));
    const EncodeVerdict verdict = Encode(source, true);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_NE(verdict.warning.find(c.leftOut), std::string::npos) << verdict.warning;
    // The loss is still named, but the note about keeping the source must be gone.
    EXPECT_EQ(verdict.warning.find("the source is kept"), std::string::npos) << verdict.warning;
    EXPECT_FALSE(fs::exists(source));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Tags, TagLoss, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                             return std::string(info.param.name);
                         });

// These tests call ReadSourceTags directly, without an encode.
class TagBounds : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir dir_;
};

// A WMA whose comment FFmpeg wrote past what an attribute may hold: its title
// was lost with the rest. Whole or named, never dropped in silence.
TEST_F(TagBounds, WmaWithAMegabyteComment)
{
    const std::string source = Path("long.wma");
    // Too long for a command line: the tags come from a metadata file.
    const std::string metadata = Path("tags.txt");
    Store(metadata, ";FFMETADATA1\ntitle=Named\ncomment=" + std::string(1 << 20, 'c') + "\n");
    // The tone is input 0 and the metadata file input 1, which is why -map_metadata names 1.
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 "
                                "-f ffmetadata -i '" + metadata + "' -map_metadata 1 "
                                "-c:a wmav2 '" + source + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const SourceTags tags = ReadSourceTags(source);
    // Either outcome passes: title and the full 1048576 byte comment, or an entry in leftOut that
    // mentions the tags.
    if (tags.leftOut.empty()) {
        EXPECT_EQ(tags.title, "Named");
        EXPECT_EQ(tags.comment.size(), size_t(1) << 20);
    } else {
        EXPECT_NE(tags.leftOut.front().find("tags"), std::string::npos) << tags.leftOut.front();
    }
}

// Chunk and frame sizes beyond the file, and a count of comments beyond the
// block, end the reading with what is there.
TEST_F(TagBounds, DeclaredSizesBeyondTheFile)
{
    const std::string flac = Path("count.flac");
    ASSERT_TRUE(Flac(flac));
    // The count claims 4294967295 fields while one of 7 bytes follows. The block's own length is
    // right, so only the count is false.
    std::string block = Le32(4) + "test" + Le32(0xFFFFFFFF) + Le32(7) + "TITLE=x";
    ASSERT_TRUE(InsertFlacBlock(flac, 4, block));
    SourceTags tags = ReadSourceTags(flac);
    EXPECT_EQ(tags.title, "x");

    const std::string wav = Path("info.wav");
    ASSERT_TRUE(Wav(wav));
    // INAM declares 2147483632 bytes and 3 follow. The LIST size is correct at 15, and the padding
    // byte after it must not show up in the title.
    ASSERT_TRUE(AppendChunk(wav, "LIST", "INFOINAM" + Le32(0x7FFFFFF0) + "Cut"));
    tags = ReadSourceTags(wav);
    EXPECT_EQ(tags.title, "Cut");
}

} // namespace
