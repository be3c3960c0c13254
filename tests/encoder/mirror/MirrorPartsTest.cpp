// The parts a mirror is built of, each against what a library and a disk
// can hold: its database (a newer schema, a full disk), its moves, copies,
// deletions and lock next to files that are not its own, the hashes it
// tells changes by, and an MP3's tag rewritten beside it.
#include "FileSizeCap.h"
#include "TestAudio.h"
#include "encoder/mirror/ContentHash.h"
#include "encoder/mirror/MirrorDatabase.h"
#include "encoder/mirror/MirrorFiles.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/tags/TagRewrite.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace zota::test;
namespace fs = std::filesystem;

namespace {

// Checks the pieces behind a mirror one at a time, on real files in a temporary folder that each
// test gets afresh. A test fills the folder through the fixture's helpers, calls a part directly
// and then reads the disk back, so a refused or failed call is judged by the bytes it leaves as
// well as by what it returns. The database tests close and reopen the database, because only that
// shows which rows reached the disk. Where a file size cap stands in for a full disk, it lives in
// an inner block and is gone before the results are read.
class MirrorParts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // An empty name gives the temporary folder itself, which the tests use as the mirror's folder.
    std::string Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // Replaces whatever the file held. The stream is a temporary that closes at the end of the
    // statement, so the bytes can be read back as soon as this returns.
    static void Store(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // An untagged MP3 of a tone, as an encode leaves it before its tags.
    std::string Mp3(const std::string& name, double seconds = 2)
    {
        const std::string wav = Path(name + ".wav");
        // EXPECT rather than ASSERT, here and below: a fatal assertion returns without a value,
        // which a function returning a string cannot do.
        EXPECT_TRUE(WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, seconds, 440));
        EncodeJob job;
        job.source = wav;
        job.output = Path(name + ".mp3");
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = 44100;
        EXPECT_EQ(EncodeFile(job, {}, [] { return false; }).result, EncodeResult::Complete);
        return job.output;
    }

    // The source stamp and the output stamp hold different numbers, so a database that mixed up
    // the two would fail the comparison after reopening.
    static MirrorRecord Row(const std::string& source, const std::string& output)
    {
        MirrorRecord row;
        row.source = source;
        row.stamp = {10, 20, 1};
        row.audioHash = "a";
        row.tagsHash = "t";
        row.settings = "CBR 128";
        row.naming = "tree";
        row.kind = "encoded";
        row.output = output;
        row.outputStamp = {30, 40, 2};
        row.outputHash = "o";
        return row;
    }

    QTemporaryDir dir_;
};

// The bytes between an MP3's tags.
std::string AudioFrames(const std::string& path)
{
    const std::string bytes = FileContents(path);
    size_t front = 0;
    if (bytes.compare(0, 3, "ID3") == 0) {
        // An ID3v2 size is four bytes of seven bits each, and it leaves out the ten-byte header.
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267.
        const auto b = [&](size_t i) { return size_t(uint8_t(bytes[i]) & 0x7F); };
        front = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    }
    size_t end = bytes.size();
    // An ID3v1 tag is the last 128 bytes and starts with "TAG". Comparing with front + 128 first
    // keeps the subtraction from wrapping on a short file and keeps the search out of the front
    // tag. With front 267 and 1000 bytes, a tag at 872 leaves 605 bytes of audio.
    if (end >= front + 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    return bytes.substr(front, end - front);
}

TEST_F(MirrorParts, DatabaseKeepsItsRowsAndRefusesANewerSchemaUntouched)
{
    const std::string folder = Path("");
    std::string error;
    {
        auto db = MirrorDatabase::Open(folder, false, error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->Put(Row("/lib/a.flac", "a.mp3")));
        ASSERT_TRUE(db->Put(Row("/lib/b.flac", "b.mp3")));
        // Leaves one of the two rows, so the count after reopening shows that the removal was
        // stored too.
        ASSERT_TRUE(db->Remove("/lib/b.flac"));
        ExtraRecord extra{"cover.jpg", "/lib/cover.jpg", {1, 2, 3}, "h", {4, 5, 6}, true};
        ASSERT_TRUE(db->PutExtra(extra));
    }
    {
        // The first handle was destroyed with its block, so these rows come from the disk and not
        // from its memory.
        auto db = MirrorDatabase::Open(folder, true, error);
        ASSERT_TRUE(db) << error;
        const auto rows = db->Sources();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].output, "a.mp3");
        EXPECT_EQ(rows[0].outputStamp, (FileStamp{30, 40, 2}));
        ASSERT_EQ(db->Extras().size(), 1u);
        EXPECT_TRUE(db->Extras()[0].pending);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/mirror.db").c_str(), &raw), SQLITE_OK);
    // Raises the schema number behind the class's back, through SQLite itself, to one that Open
    // must refuse.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    // Read after the raw handle is closed, so a difference below could come only from the refused
    // Open.
    const std::string bytes = FileContents(folder + "/mirror.db");
    EXPECT_FALSE(MirrorDatabase::Open(folder, false, error));
    EXPECT_NE(error.find("newer ZOTA (schema 2"), std::string::npos) << error;
    EXPECT_EQ(FileContents(folder + "/mirror.db"), bytes);
}

// A row that cannot be written (the disk full) is reported, and the rows
// written before it are all there, whole, afterwards.
TEST_F(MirrorParts, DatabaseOnAFullDiskLosesNoRowItHadWritten)
{
    const std::string folder = Path("");
    std::string error;
    auto db = MirrorDatabase::Open(folder, false, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Put(Row("/lib/a.flac", "a.mp3")));
    MirrorRecord large = Row("/lib/b.flac", "b.mp3");
    // 1,048,576 bytes, four times the cap below, so this row cannot fit however little the file
    // already holds.
    large.settings.assign(1 << 20, 's');
    {
        FileSizeCap cap(256 * 1024);
        ASSERT_TRUE(cap.Active());
        EXPECT_FALSE(db->Put(large));
        EXPECT_FALSE(db->Error().empty());
    }
    // The handle that saw the failed write goes first, so the reopened database must recover from
    // what is on disk.
    db.reset();
    db = MirrorDatabase::Open(folder, false, error);
    ASSERT_TRUE(db) << error;
    const auto rows = db->Sources();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source, "/lib/a.flac");
}

TEST_F(MirrorParts, ASecondLockOnTheSameFolderIsRefused)
{
    const MirrorLock first(Path(""));
    ASSERT_TRUE(first.Held()) << first.Error();
    // Both locks belong to one process, so a lock that kept out only other processes would not
    // pass.
    const MirrorLock second(Path(""));
    EXPECT_FALSE(second.Held());
    EXPECT_NE(second.Error().find("another mirror"), std::string::npos) << second.Error();
}

// Moves, copies and deletions leave another's file where theirs would go.
TEST_F(MirrorParts, FileWorkLeavesFilesThatAreNotItsOwn)
{
    const std::string mine = Path("mine"), theirs = Path("theirs");
    Store(mine, "mine");
    Store(theirs, "theirs");
    // The file operations here return the reason for a failure; an empty string means the work was
    // done.
    EXPECT_NE(MoveIfAbsent(mine, theirs), "");
    EXPECT_NE(CopyInto(mine, theirs, false), "");
    EXPECT_EQ(FileContents(theirs), "theirs");
    EXPECT_EQ(FileContents(mine), "mine");
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);

    // A file changed since its stamp was taken is kept.
    const FileStamp stamp = StampOf(mine);
    // The new text is 12 bytes against 4, so the file differs in more than a modification time
    // that a coarse clock might repeat.
    Store(mine, "mine, edited");
    EXPECT_NE(RemoveIfStamped(mine, stamp), "");
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_EQ(RemoveIfStamped(mine, StampOf(mine)), "");
    EXPECT_FALSE(fs::exists(mine));

    // A folder left empty goes, up to the top; one with a file stays.
    fs::create_directories(Path("top/a/b"));
    Store(Path("top/a/keep"), "x");
    // The path names a file that was never there; only its parent folders matter. The walk starts
    // at top/a/b, which is empty, and stops at top/a because of the file kept in it.
    RemoveEmptyFolders(Path("top"), Path("top/a/b/gone.mp3"));
    EXPECT_FALSE(fs::exists(Path("top/a/b")));
    EXPECT_TRUE(fs::exists(Path("top/a/keep")));
}

TEST_F(MirrorParts, TheAudioHashIgnoresTagsAndContainersAndRefusesACutFile)
{
    const std::string wav = Path("a.wav"), flac = Path("a.flac");
    ASSERT_TRUE(WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1, 440));
    {
        // The WAV's very samples, in FLAC.
        SF_INFO info{};
        // libsndfile wants the format field zero when it opens a file for reading, hence the
        // cleared info.
        SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_TRUE(in);
        // Frames times channels: one second of stereo is 44100 * 2 = 88200 values, while the read
        // and write calls count frames.
        std::vector<short> samples(size_t(info.frames * info.channels));
        sf_readf_short(in, samples.data(), info.frames);
        sf_close(in);
        SF_INFO written{};
        written.samplerate = info.samplerate;
        written.channels = info.channels;
        written.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(flac.c_str(), SFM_WRITE, &written);
        ASSERT_TRUE(out);
        ASSERT_EQ(sf_writef_short(out, samples.data(), info.frames), info.frames);
        sf_close(out);
    }
    const HashOutcome plain = AudioHash(flac);
    // Checked first, since two failed hashes would both be empty and would pass the comparison
    // that follows.
    ASSERT_FALSE(plain.hash.empty()) << plain.error;
    EXPECT_EQ(AudioHash(wav).hash, plain.hash);
    const std::string tagsBefore = TagsHash(ReadSourceTags(flac), {});
    {
        TagLib::FLAC::File file(flac.c_str(), false);
        TagLib::PropertyMap map;
        map.insert("TITLE", TagLib::StringList("Edited"));
        // Passing true creates the comment block if the file has none. The file object must be
        // gone before the hashes below read the file again.
        file.xiphComment(true)->setProperties(map);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(AudioHash(flac).hash, plain.hash);
    EXPECT_NE(TagsHash(ReadSourceTags(flac), {}), tagsBefore);
    Mp3TagOptions v24;
    v24.id3v24 = true;
    // The tags are the same and only the options differ, so the hash has to cover both: a changed
    // tag option counts as a tag change.
    EXPECT_NE(TagsHash(ReadSourceTags(flac), v24), TagsHash(ReadSourceTags(flac), {}));

    const std::string bytes = FileContents(flac);
    Store(flac, bytes.substr(0, bytes.size() / 2));
    const HashOutcome cut = AudioHash(flac);
    EXPECT_EQ(cut.hash, "");
    EXPECT_NE(cut.error, "");
}

TEST_F(MirrorParts, RetagWritesTheTagAnewAndKeepsTheAudioFrames)
{
    const std::string mp3 = Mp3("a");
    SourceTags tags;
    tags.title = "First";
    tags.artist = "Band";
    Mp3TagOptions withV1;
    withV1.id3v1 = true;
    ASSERT_EQ(RetagBeside(mp3, tags, withV1, {}).result, RewriteResult::Rewritten);
    const std::string frames = AudioFrames(mp3);
    tags.title = "Second";
    // A rewrite that merged into the old tag would leave "Band" behind; the empty artist read back
    // below shows that it did not.
    tags.artist.clear();
    const RewriteOutcome again = RetagBeside(mp3, tags, {}, {});
    ASSERT_EQ(again.result, RewriteResult::Rewritten) << again.reason;
    // Compared as a plain truth value, so a failure does not print the whole binary stream.
    EXPECT_TRUE(AudioFrames(mp3) == frames);
    const std::string bytes = FileContents(mp3);
    EXPECT_NE(bytes.compare(bytes.size() - 128, 3, "TAG"), 0) << "the ID3v1 tag asked for no more is gone";
    TagLib::MPEG::File file(mp3.c_str(), false);
    EXPECT_EQ(file.tag()->title().to8Bit(true), "Second");
    EXPECT_EQ(file.tag()->artist().to8Bit(true), "");
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);

    // Under a new name: only while it is free, and the old name then goes.
    Store(Path("taken.mp3"), "someone's");
    const RewriteOutcome refused = RetagBeside(mp3, tags, {}, {}, Path("taken.mp3"));
    EXPECT_EQ(refused.result, RewriteResult::Failed);
    EXPECT_EQ(FileContents(Path("taken.mp3")), "someone's");
    EXPECT_EQ(FileContents(mp3), bytes);
    ASSERT_EQ(RetagBeside(mp3, tags, {}, {}, Path("new.mp3")).result, RewriteResult::Rewritten);
    EXPECT_FALSE(fs::exists(mp3));
    EXPECT_TRUE(AudioFrames(Path("new.mp3")) == frames);
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);
}

TEST_F(MirrorParts, RetagOnAFullDiskLeavesTheMp3AsItWas)
{
    const std::string mp3 = Mp3("a", 10);
    const std::string bytes = FileContents(mp3);
    SourceTags tags;
    tags.title = "Title";
    RewriteOutcome outcome;
    {
        // The rewritten MP3 must hold all the frames again, so half the old size stops the write
        // partway.
        FileSizeCap cap(bytes.size() / 2);
        ASSERT_TRUE(cap.Active());
        outcome = RetagBeside(mp3, tags, {}, {});
    }
    EXPECT_EQ(outcome.result, RewriteResult::Failed);
    EXPECT_NE(outcome.reason, "");
    EXPECT_EQ(FileContents(mp3), bytes);
    EXPECT_EQ(LeftoverTemporaries(Path("")), 0);
}

} // namespace
