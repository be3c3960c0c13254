// Tags and cover of the containers FFmpeg encodes (MP4, APE-tagged, Matroska, CAF,
// raw streams), as ReadSourceTags hands them to the MP3.
#include "encoder/media/FfmpegTags.h"
#include "encoder/tags/SourceTags.h"

#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavpackfile.h>

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zota::test;

namespace {

using Metadata = std::map<std::string, std::string>;

// What FFmpeg's muxers are given, under its generic names.
const Metadata GenericFields{{"title", "Song Title"},     {"artist", "Some Artist"},
                             {"album", "An Album"},        {"album_artist", "Album Artist"},
                             {"track", "3/12"},            {"disc", "1/2"},
                             {"date", "2021"},             {"genre", "Jazz"},
                             {"comment", "A comment"},     {"composer", "A Composer"}};

// Holds what was read against the values GenericFields hands the muxers, so the two lists must
// change together. EXPECT lets one run show each field that differs, and leftOut must be empty
// too, so a field that arrived but was also noted as dropped fails.
void ExpectGenericFields(const SourceTags& tags)
{
    EXPECT_EQ(tags.title, "Song Title");
    EXPECT_EQ(tags.artist, "Some Artist");
    EXPECT_EQ(tags.album, "An Album");
    EXPECT_EQ(tags.albumArtist, "Album Artist");
    EXPECT_EQ(tags.track, "3/12");
    EXPECT_EQ(tags.disc, "1/2");
    EXPECT_EQ(tags.date, "2021");
    EXPECT_EQ(tags.genre, "Jazz");
    EXPECT_EQ(tags.comment, "A comment");
    EXPECT_EQ(tags.composer, "A Composer");
    EXPECT_TRUE(tags.leftOut.empty()) << ::testing::PrintToString(tags.leftOut);
}

// The length is passed along because picture data holds NUL bytes, at which a plain C string would
// end.
TagLib::ByteVector Bytes(const std::string& s)
{
    return TagLib::ByteVector(s.data(), unsigned(s.size()));
}

class ContainerTags : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // The path comes from the fixture's name and extension, so a second call for the same fixture
    // within a test writes over the first file. Passing {} as metadata gives a file without the
    // generic fields. A failed write is recorded but the path is still returned, so the reading
    // that follows fails too.
    std::string Write(const std::string& fixtureName, const Metadata& metadata = GenericFields,
                      const std::string& cover = {})
    {
        const EncodedFixture& fixture = EncodedFixtureNamed(fixtureName);
        const std::string path = Path(fixture.name + "." + fixture.extension);
        const EncodeOutcome written = WriteEncodedAudio(path, fixture.kind, 0.2, 440, metadata, cover);
        EXPECT_TRUE(written) << written.error;
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so each starts in an empty directory,
    // which is removed with its files at the end.
    QTemporaryDir dir_;
};

// Every container whose muxer writes tags gives them all; raw codec streams have none.
TEST_F(ContainerTags, EachContainerGivesTheFieldsItsMuxerWrote)
{
    // Matched by fixture name: a raw stream added to StandardEncodedFixtures needs an entry here,
    // or it is expected to give all the generic fields.
    const std::set<std::string> untagged{"Ac3", "Eac3", "Mp2", "AdtsAac", "Dts", "Ac3Centre"};
    for (const EncodedFixture& fixture : StandardEncodedFixtures()) {
        SCOPED_TRACE(fixture.name);
        const SourceTags tags = ReadSourceTags(Write(fixture.name));
        if (untagged.count(fixture.name)) {
            EXPECT_TRUE(tags.Empty());
            // Having no tags is not a loss, so nothing may be noted either.
            EXPECT_TRUE(tags.leftOut.empty());
        } else {
            ExpectGenericFields(tags);
        }
    }
}

TEST_F(ContainerTags, M4aCoverArrives)
{
    const std::string jpeg = TinyJpeg();
    ASSERT_FALSE(jpeg.empty());
    for (const char* name : {"AacM4a", "AlacM4a", "Mp4Film"}) {
        SCOPED_TRACE(name);
        const SourceTags tags = ReadSourceTags(Write(name, GenericFields, jpeg));
        ExpectGenericFields(tags);
        EXPECT_EQ(tags.coverMime, "image/jpeg");
        // Compared byte for byte: the picture must pass through without being encoded again.
        EXPECT_EQ(tags.cover, jpeg);
    }
}

// What iTunes-style writers add beyond FFmpeg's fields: ReplayGain as freeform
// atoms, and a PNG cover after a JPEG one.
TEST_F(ContainerTags, M4aFreeformReplayGainAndFirstCover)
{
    const std::string path = Write("AacM4a", {});
    const std::string jpeg = TinyJpeg();
    // The PNG signature and 24 bytes of filler: enough to be told as PNG, though no decoder would
    // make a picture of it.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(24, '\x01');
    {
        // The scope closes the file before ReadSourceTags opens it by path.
        TagLib::MP4::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        TagLib::MP4::Tag* tag = file.tag();
        tag->setTitle("Gain");
        // Writers spell the names in either case.
        tag->setItem("----:com.apple.iTunes:replaygain_track_gain",
                     TagLib::MP4::Item(TagLib::StringList("-6.50 dB")));
        tag->setItem("----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK",
                     TagLib::MP4::Item(TagLib::StringList("0.999")));
        TagLib::MP4::CoverArtList art;
        // The first entry of the list is the one expected as the cover below; the JPEG after it
        // must not win.
        art.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, Bytes(png)));
        art.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Bytes(jpeg)));
        tag->setItem("covr", TagLib::MP4::Item(art));
        ASSERT_TRUE(file.save());
    }
    const SourceTags tags = ReadSourceTags(path);
    EXPECT_EQ(tags.title, "Gain");
    // Both names are expected in upper case, whichever way they were written above, and the vector
    // comparison also fixes their order.
    const std::vector<std::pair<std::string, std::string>> gain{
        {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}, {"REPLAYGAIN_ALBUM_PEAK", "0.999"}};
    EXPECT_EQ(tags.replayGain, gain);
    EXPECT_EQ(tags.coverMime, "image/png");
    EXPECT_EQ(tags.cover, png);
}

TEST_F(ContainerTags, ApeTagCoverArrives)
{
    const std::string path = Write("WavPack", {{"title", "Packed"}});
    const std::string jpeg = TinyJpeg();
    {
        TagLib::WavPack::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        TagLib::APE::Item cover;
        cover.setKey("Cover Art (Front)");
        cover.setType(TagLib::APE::Item::Binary);
        // An APE cover item is a file name, a NUL and then the picture. The length 10 takes in the
        // nine characters of "cover.jpg" and its NUL; the reader must strip these ten bytes for
        // the comparison with jpeg to hold.
        cover.setBinaryData(Bytes(std::string("cover.jpg", 10) + jpeg));
        file.APETag(true)->setItem("Cover Art (Front)", cover);
        ASSERT_TRUE(file.save());
    }
    const SourceTags tags = ReadSourceTags(path);
    EXPECT_EQ(tags.title, "Packed");
    EXPECT_EQ(tags.coverMime, "image/jpeg");
    EXPECT_EQ(tags.cover, jpeg);
}

// A declared tag size far past what is read whole: a sparse file holds it.
TEST_F(ContainerTags, OversizedItemListOrApeTagIsLeftOutAndSaysSo)
{
    // MP4 sizes are big-endian and APE numbers little-endian: be32(16) gives 00 00 00 10, while
    // le32(2000) gives D0 07 00 00.
    const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // 104857600 bytes, declared by both files.
    constexpr uint32_t Huge = 100u << 20;
    struct Case {
        const char* name;
        std::string head;  // written at the start
        std::string tail;  // written at the end, after a sparse gap
        const char* noted; // in leftOut
    };
    const std::string ftyp = be32(16) + "ftypM4A " + be32(0);
    // An atom's size counts its own 8-byte header, so the sizes grow outwards: ilst is Huge, meta
    // adds 12 (header and a 4-byte version field), udta and moov add 8 each, which gives 12, 20
    // and 28 past Huge. A wrong sum would make the file damaged rather than oversized.
    const std::string ilst = be32(Huge) + "ilst";
    const std::string meta = be32(12 + Huge) + "meta" + be32(0) + ilst;
    const std::string udta = be32(20 + Huge) + "udta" + meta;
    const std::string moov = be32(28 + Huge) + "moov" + udta;
    // A 32-byte footer: 8 bytes of preamble, four 4-byte numbers and 8 reserved bytes. It claims
    // one item in a tag of Huge bytes.
    const std::string apeFooter =
        "APETAGEX" + le32(2000) + le32(Huge) + le32(1) + le32(0) + std::string(8, '\0');
    const std::vector<Case> cases{
        {"mp4", ftyp + moov, {}, "MP4 item list"},
        {"wv", "wvpk" + std::string(28, '\0'), apeFooter, "APE tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string("huge.") + c.name);
        {
            std::ofstream out(path, std::ios::binary);
            out << c.head;
        }
        // Both files end up Huge + 4096 bytes long, the tail's room being kept free here. The
        // declared sizes therefore fit in the file (the MP4 needs Huge + 44), and a reader cannot
        // turn them down merely for running past its end.
        std::filesystem::resize_file(path, uint64_t(Huge) + 4096 - c.tail.size());
        {
            // Append mode keeps the head and the gap; opening without it would empty the file.
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << c.tail;
        }
        const SourceTags tags = ReadSourceTags(path);
        EXPECT_TRUE(tags.Empty());
        // ASSERT, because front() below needs an element.
        ASSERT_EQ(tags.leftOut.size(), 1u);
        EXPECT_NE(tags.leftOut.front().find(c.noted), std::string::npos) << tags.leftOut.front();
    }
}

// Cut, random or lying files under each extension give what they can, never a crash.
TEST_F(ContainerTags, DamagedFilesGiveNoTagsAndNoCrash)
{
    for (const EncodedFixture& fixture : StandardEncodedFixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string path = Write(fixture.name);
        // Kept whole, since the file is cut next and the second pass needs the full length.
        std::string bytes = FileContents(path);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes.substr(0, bytes.size() / 2);
        }
        ReadSourceTags(path); // any fields, but no crash
        // Overwrites each byte with a fixed pattern, so a failure repeats on the next run: index 0
        // gives 13 >> 3 = 1, index 1 gives 7932 >> 3 = 991, cut to 223. Nothing of the real tags
        // is left, so here the result must be empty.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919u + 13u) >> 3);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        EXPECT_TRUE(ReadSourceTags(path).Empty());
    }
}

// A playlist under an audio extension must not lead FFmpeg to open other files:
// here a pipe, on which the open would wait for a writer for ever.
TEST_F(ContainerTags, PlaylistsAreNotFollowed)
{
    const std::string fifo = Path("inner.mka");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string list = Path("list.aac");
    std::ofstream(list) << "ffconcat version 1.0\nfile 'inner.mka'\n";
    // Stands in for the writer: meets any reader of the pipe and lets it go.
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        while (!done) {
            // A non-blocking open of a pipe for writing fails while nobody has it open for
            // reading. A descriptor therefore proves that a reader came, and closing it ends that
            // reader's wait, so a regression shows as a failed check and not as a hang.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::yield();
        }
    });
    const FfmpegTags found = ReadFfmpegTags(list);
    const SourceTags tags = ReadSourceTags(list);
    // Set only after both reads, so the writer is there for each of them. No ASSERT may stand
    // between the thread's start and the join: leaving early would destroy a joinable thread,
    // which ends the process.
    done = true;
    writer.join();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(found.fields.empty());
    EXPECT_TRUE(tags.Empty());
}

// A relative name FFmpeg would take for a protocol is still read as a file.
TEST_F(ContainerTags, NameLikeAUrlIsAFile)
{
    const std::string path = Write("FlacMka");
    // Renamed after writing, so that only the reading meets the odd name.
    std::filesystem::rename(path, Path("subfile:x.mka"));
    const std::filesystem::path before = std::filesystem::current_path();
    // The bare name resolves only from this directory. The current path belongs to the whole
    // process, so it is put back before the check and before dir_ is removed.
    std::filesystem::current_path(dir_.path().toStdString());
    const SourceTags tags = ReadSourceTags("subfile:x.mka");
    std::filesystem::current_path(before);
    EXPECT_EQ(tags.title, "Song Title");
}

} // namespace
