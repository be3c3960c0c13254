// Frames added to a finished MP3 (an album's gain once its last file is
// done): the rest of the tag and the audio stay, and a failure changes nothing.
#include "encoder/run/EncodeFile.h"
#include "FileSizeCap.h"
#include "encoder/tags/SourceTags.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <filesystem>
#include <map>

using namespace zota::test;
namespace fs = std::filesystem;

namespace {

class TagEntriesTest : public ::testing::Test {
protected:
    // A finished MP3 with a title, a cover, a track gain and, when asked, ID3v1.
    std::string TaggedMp3(const Mp3TagOptions& options)
    {
        const std::string source = Path("a.wav");
        EXPECT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440));
        EncodeJob job;
        job.source = source;
        job.output = Path("a.mp3");
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = 44100;
        job.tags.enabled = false;
        EXPECT_EQ(EncodeFile(job, {}, [] { return false; }).result, EncodeResult::Complete);
        SourceTags tags;
        tags.title = "Title";
        tags.coverMime = "image/png";
        tags.cover = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
        tags.replayGain = {{"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}, {"replaygain_album_gain", "+9.00 dB"}};
        EXPECT_EQ(WriteMp3Tags(job.output, tags, options), "");
        return job.output;
    }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // The TXXX frames by description, each with every value it has.
    static std::multimap<std::string, std::string> UserTexts(TagLib::ID3v2::Tag* tag)
    {
        std::multimap<std::string, std::string> texts;
        for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX"))
            if (const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
                texts.emplace(text->description().to8Bit(true), text->fieldList().back().to8Bit(true));
        return texts;
    }

    QTemporaryDir dir_;
};

// The audio frames: what follows the ID3v2 tag, without an ID3v1 tag.
std::string AudioOf(const std::string& path)
{
    const std::string data = FileContents(path);
    if (data.size() < 10 || data.compare(0, 3, "ID3") != 0)
        return data;
    const auto b = [&](int i) { return size_t(uint8_t(data[size_t(i)]) & 0x7F); };
    const size_t front = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    const bool id3v1 = data.size() >= front + 128 && data.compare(data.size() - 128, 3, "TAG") == 0;
    return data.substr(front, data.size() - front - (id3v1 ? 128 : 0));
}

TEST_F(TagEntriesTest, EntriesJoinTheTagWhichKeepsEverythingElse)
{
    for (const bool v4AndId3v1 : {false, true}) {
        Mp3TagOptions options;
        options.id3v24 = options.id3v1 = v4AndId3v1;
        const std::string mp3 = TaggedMp3(options);
        const std::string audio = AudioOf(mp3);
        ASSERT_EQ(AddTagEntries(mp3, {{"REPLAYGAIN_ALBUM_GAIN", "-3.21 dB"},
                                      {"REPLAYGAIN_ALBUM_PEAK", "0.912345"}}),
                  "");
        TagLib::MPEG::File file(mp3.c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->header()->majorVersion(), v4AndId3v1 ? 4u : 3u);
        EXPECT_EQ(file.hasID3v1Tag(), v4AndId3v1);
        EXPECT_EQ(tag->title().to8Bit(true), "Title");
        EXPECT_EQ(tag->frameList("APIC").size(), 1u);
        // The source's album gain in other letters is replaced, not doubled.
        EXPECT_EQ(UserTexts(tag), (std::multimap<std::string, std::string>{
                                      {"REPLAYGAIN_ALBUM_GAIN", "-3.21 dB"},
                                      {"REPLAYGAIN_ALBUM_PEAK", "0.912345"},
                                      {"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}}));
        EXPECT_EQ(AudioOf(mp3), audio);
        EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
    }
}

TEST_F(TagEntriesTest, AFailureLeavesTheMp3AsItWas)
{
    const std::string mp3 = TaggedMp3({});
    const std::string before = FileContents(mp3);
    const std::vector<std::pair<std::string, std::string>> entries{
        {"REPLAYGAIN_ALBUM_GAIN", std::string(20000, 'x')}};
    {
        // Room for the copy, not for the larger tag.
        FileSizeCap full(before.size() + 1000);
        ASSERT_TRUE(full.Active());
        EXPECT_NE(AddTagEntries(mp3, entries), "");
    }
    EXPECT_EQ(FileContents(mp3), before);
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);

    // A link in the MP3's place is not followed into its target.
    fs::rename(mp3, Path("target.mp3"));
    fs::create_symlink(Path("target.mp3"), mp3);
    EXPECT_NE(AddTagEntries(mp3, entries), "");
    EXPECT_TRUE(fs::is_symlink(mp3));
    EXPECT_EQ(FileContents(Path("target.mp3")), before);
    EXPECT_NE(AddTagEntries(Path("missing.mp3"), entries), "");
    EXPECT_FALSE(fs::exists(Path("missing.mp3")));
    EXPECT_EQ(LeftoverTemporaries(dir_.path().toStdString()), 0);
}

} // namespace
