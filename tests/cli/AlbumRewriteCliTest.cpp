// zota-cli's album gain written into finished MP3s: the keys that gather an
// album, what a killed rewrite leaves for the next run, and a full disk
// reported as a warning instead of on standard error alone.
#include "CliFixture.h"
#include "GainFrames.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <sndfile.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using zota::test::FileContents;
using zota::test::LeftoverTemporaries;
using zota::test::WriteTone;

namespace {

// The JSON objects of a run's standard output, one a line.
std::vector<QJsonObject> JsonLines(const std::string& out)
{
    std::vector<QJsonObject> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

// A small tmpfs over a folder while it lives; Error() says why there is none.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, size_t bytes) : folder_(folder)
    {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) + ")";
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

    // Fills the disk until exactly pages blocks are left.
    bool LeaveFree(uint64_t pages) const
    {
        struct statvfs info {};
        if (::statvfs(folder_.c_str(), &info) != 0 || info.f_bavail < pages)
            return false;
        std::ofstream filler(folder_ + "/filler", std::ios::binary);
        const std::string block(info.f_bsize, 'f');
        for (uint64_t i = 0; i < info.f_bavail - pages; ++i)
            filler.write(block.data(), std::streamsize(block.size()));
        filler.close();
        return filler && ::statvfs(folder_.c_str(), &info) == 0 && info.f_bavail == pages;
    }

    uint64_t BlockSize() const
    {
        struct statvfs info {};
        return ::statvfs(folder_.c_str(), &info) == 0 ? info.f_bsize : 4096;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// Holds a lock on path, as a writer holds its temporary file.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockHolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

class AlbumRewriteCliTest : public CliFixture {
protected:
    // A FLAC tone with the given artist and album.
    void TaggedFlac(const std::string& name, double frequency, const std::string& artist,
                    const std::string& album)
    {
        const std::string path = Path(name);
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2, frequency));
        TagLib::FLAC::File flac(path.c_str(), false);
        TagLib::PropertyMap map;
        map.insert("ARTIST", TagLib::StringList(TagLib::String(artist, TagLib::String::UTF8)));
        map.insert("ALBUM", TagLib::StringList(TagLib::String(album, TagLib::String::UTF8)));
        flac.xiphComment(true)->setProperties(map);
        ASSERT_TRUE(flac.save());
    }
};

TEST_F(AlbumRewriteCliTest, NoTagValueMakesTwoAlbumsOne)
{
    // Joined with a line break, both pairs would read "A\nB\nC".
    TaggedFlac("lib/low.flac", 100, "A\nB", "C");
    TaggedFlac("lib/high.flac", 5000, "A", "B\nC");
    const CliRun run = Cli({QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("--album-by"),
                            QStringLiteral("tag"), QStringLiteral("-o"), Q(Path("out")), Q(Path("lib"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto low = GainFrames(Path("out/low.mp3"));
    const auto high = GainFrames(Path("out/high.mp3"));
    ASSERT_TRUE(low.count("REPLAYGAIN_ALBUM_GAIN") && high.count("REPLAYGAIN_ALBUM_GAIN"));
    ASSERT_NE(low.at("REPLAYGAIN_TRACK_GAIN"), high.at("REPLAYGAIN_TRACK_GAIN"));
    // Each is an album of one file: its album gain is its own.
    EXPECT_EQ(low.at("REPLAYGAIN_ALBUM_GAIN"), low.at("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_EQ(high.at("REPLAYGAIN_ALBUM_GAIN"), high.at("REPLAYGAIN_TRACK_GAIN"));
}

TEST_F(AlbumRewriteCliTest, TheNextRunRemovesTheCopyAKilledRewriteLeftBesideItsMp3)
{
    Tone("in/1.wav", 1);
    const QStringList args{QStringLiteral("--replaygain"), QStringLiteral("album"), QStringLiteral("-o"),
                           Q(Path("out")), Q(Path("in"))};
    ASSERT_EQ(Cli(args).exitCode, 0);
    const std::string mp3 = FileContents(Path("out/1.mp3"));
    ASSERT_FALSE(mp3.empty());
    // What a rewrite killed outright leaves: a part of the copy, which nobody holds.
    const std::string abandoned = Path("out/.1.mp3.zota-Abc123");
    std::ofstream(abandoned, std::ios::binary) << mp3.substr(0, mp3.size() / 2);
    // Another run at work on the same MP3 holds its copy.
    const std::string held = Path("out/.1.mp3.zota-Held42");
    std::ofstream(held, std::ios::binary) << mp3.substr(0, 100);
    const LockHolder holder(held);
    ASSERT_TRUE(holder.Locked());

    // The MP3 is there: the second run skips it, and clears what was left beside it.
    const CliRun again = Cli(args);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("skipped"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(held)) << "a copy that is held is never removed";
    EXPECT_EQ(FileContents(Path("out/1.mp3")), mp3);
}

TEST_F(AlbumRewriteCliTest, AFullDiskIsAWarningInTheJsonLineTheSummaryAndTheLog)
{
    Tone("in/1.wav", 2);
    Tone("in/2.wav", 2, 2, 880);
    // The MP3s as the album's encodes leave them, before any album frame.
    const QStringList options{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--no-split"),
                              QStringLiteral("--json"), Q(Path("in"))};
    ASSERT_EQ(Cli(QStringList{QStringLiteral("--replaygain"), QStringLiteral("track"), QStringLiteral("-o"),
                              Q(Path("sizes"))} + options)
                  .exitCode,
              0);
    const uint64_t sizes[] = {fs::file_size(Path("sizes/1.mp3")), fs::file_size(Path("sizes/2.mp3"))};

    const SmallDisk disk(Path("disk"), 1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Error() << "; the test needs root, as in CI";
    const uint64_t block = disk.BlockSize();
    ASSERT_GT(sizes[0], 2 * block) << "the copy must need more than the block left over";
    // Room for both MP3s and one block more: not for a copy of either.
    fs::create_directories(Path("disk/out"));
    const uint64_t pages = (sizes[0] + block - 1) / block + (sizes[1] + block - 1) / block + 1;
    ASSERT_TRUE(disk.LeaveFree(pages));

    StoreSettings("Default=" + Path("data") + "\n");
    fs::create_directories(Path("data"));
    const CliRun run = Cli(QStringList{QStringLiteral("--replaygain"), QStringLiteral("album"),
                                       QStringLiteral("-o"), Q(Path("disk/out"))} +
                           options);
    // A warning, as a tag left out is: the MP3s are complete.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i]["verdict"].toString(), QStringLiteral("encoded"));
        const std::string warning = lines[i]["warning"].toString().toStdString();
        EXPECT_NE(warning.find("album gain"), std::string::npos) << warning;
        EXPECT_NE(warning.find("No space left on device"), std::string::npos) << warning;
        const std::string output = lines[i]["output"].toString().toStdString();
        EXPECT_EQ(uint64_t(lines[i]["output_bytes"].toInteger()), fs::file_size(output));
        const auto frames = GainFrames(output);
        EXPECT_TRUE(frames.count("REPLAYGAIN_TRACK_GAIN")) << output;
        EXPECT_FALSE(frames.count("REPLAYGAIN_ALBUM_GAIN")) << output;
    }
    EXPECT_EQ(lines[2]["summary"].toObject()["warnings"].toInt(), 2) << run.out;
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
    const std::string log = FileContents(Path("data/zota.log"));
    EXPECT_NE(log.find(Path("disk/out/1.mp3") + ": the album gain is missing"), std::string::npos) << log;
    EXPECT_NE(log.find(Path("disk/out/2.mp3") + ": the album gain is missing"), std::string::npos) << log;
    EXPECT_EQ(LeftoverTemporaries(Path("disk/out")), 0);
}

} // namespace
