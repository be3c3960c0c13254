// The MP3 being written: its temporary file is locked until it has the final
// name, and a later writer of the same output removes only abandoned ones.
#include "encoder/output/OutputFile.h"

#include "MountedImage.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zota-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        target = folder / "song.mp3";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".song.mp3.zota-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }
    static void Put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path folder;
    fs::path target;
};

// A writer in another process: creates its temporary file, says its name, waits to be killed.
pid_t StartWriter(const std::string& target, std::string& temporary)
{
    int link[2];
    if (::pipe(link) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(link[0]);
        OutputFile out(target);
        const std::string name = out.valid() ? out.TemporaryPath() : std::string();
        if (::write(link[1], name.c_str(), name.size() + 1) < 0)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(link[1]);
    std::array<char, 4096> name{};
    size_t got = 0;
    while (got < name.size()) {
        const ssize_t n = ::read(link[0], name.data() + got, name.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
        if (name[got - 1] == '\0')
            break;
    }
    ::close(link[0]);
    temporary = name.data();
    return child;
}

} // namespace

TEST_F(OutputFileTest, HeldTemporaryStaysAndAKilledWritersGoes)
{
    std::string theirs;
    const pid_t writer = StartWriter(target.string(), theirs);
    ASSERT_GT(writer, 0);
    ASSERT_FALSE(theirs.empty());
    ASSERT_TRUE(fs::exists(theirs));
    {
        OutputFile second(target.string());
        ASSERT_TRUE(second.valid()) << second.error();
        EXPECT_TRUE(fs::exists(theirs)) << "a running writer's file was removed";
    }
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(fs::exists(theirs));

    OutputFile third(target.string());
    ASSERT_TRUE(third.valid()) << third.error();
    EXPECT_FALSE(fs::exists(theirs)) << "a killed writer's file was left";
    ASSERT_TRUE(third.Close()) << third.error();
    ASSERT_TRUE(third.Commit()) << third.error();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(Temporaries().empty());
}

// Closed but not yet renamed: the file is still its writer's.
TEST_F(OutputFileTest, ClosedFileKeepsItsLockUntilItHasTheName)
{
    OutputFile first(target.string());
    ASSERT_TRUE(first.valid());
    ASSERT_EQ(::write(first.get(), "ID3", 3), 3);
    ASSERT_TRUE(first.Close()) << first.error();
    {
        OutputFile second(target.string());
        ASSERT_TRUE(second.valid());
        EXPECT_TRUE(fs::exists(first.TemporaryPath()));
    }
    ASSERT_TRUE(first.Commit()) << first.error();
    EXPECT_EQ(fs::file_size(target), 3u);
}

// Only this output's own abandoned regular files are removed; nothing else
// named alike is touched or followed, and a FIFO does not hold the writer up.
TEST_F(OutputFileTest, OnlyAbandonedTemporariesOfThisOutputGo)
{
    const fs::path outside = folder / "outside.txt";
    Put(outside, "keep");
    Put(target, "existing MP3");
    Put(folder / ".song.mp3.zota-QWERTY", "abandoned");
    fs::create_symlink(outside, folder / ".song.mp3.zota-LINKED");
    ASSERT_EQ(::mkfifo((folder / ".song.mp3.zota-FIFO01").c_str(), 0600), 0);
    fs::create_directory(folder / ".song.mp3.zota-FOLDER");
    const std::vector<std::string> kept = {".song.mp3.zota-SHORT", ".song.mp3.zota-TOOLONG",
                                           ".song.mp3.zota-ABC!EF", ".song.mp3.zota-ABCDEF.part",
                                           ".other.mp3.zota-ABCDEF", "song.mp3.zota-ABCDEF"};
    for (const std::string& name : kept)
        Put(folder / name, "not ours");

    OutputFile out(target.string());
    ASSERT_TRUE(out.valid()) << out.error();

    EXPECT_FALSE(fs::exists(folder / ".song.mp3.zota-QWERTY"));
    EXPECT_TRUE(fs::is_symlink(folder / ".song.mp3.zota-LINKED"));
    EXPECT_TRUE(fs::is_fifo(folder / ".song.mp3.zota-FIFO01"));
    EXPECT_TRUE(fs::is_directory(folder / ".song.mp3.zota-FOLDER"));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(fs::file_size(outside), 4u);
    EXPECT_EQ(fs::file_size(target), 12u);
}

TEST_F(OutputFileTest, OnePassOverAFolderSweepsForManyOutputs)
{
    const std::string longName = std::string(245, 'n') + ".mp3";
    Put(folder / ".a.mp3.zota-AAAAAA", "abandoned");
    Put(folder / ".b.mp3.zota-BBBBBB", "abandoned");
    Put(folder / ("." + longName.substr(0, 240) + ".zota-LLLLLL"), "abandoned");
    Put(folder / ".other.mp3.zota-OOOOOO", "not in this run");
    std::string held;
    const pid_t writer = StartWriter((folder / "c.mp3").string(), held);
    ASSERT_GT(writer, 0);
    ASSERT_FALSE(held.empty());

    RemoveAbandonedTemporaries(folder.string(), {"a.mp3", "b.mp3", "c.mp3", longName});

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{fs::path(held).filename().string(), ".other.mp3.zota-OOOOOO"}));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    // A writer told that its folder was swept leaves what it finds.
    Put(folder / ".song.mp3.zota-QWERTY", "abandoned");
    OutputFile out(target.string(), AbandonedSweep::AlreadyDone);
    ASSERT_TRUE(out.valid()) << out.error();
    EXPECT_TRUE(fs::exists(folder / ".song.mp3.zota-QWERTY"));
}

// What the commit would replace is checked as it happens, not only before the
// encode: a FIFO put at the name meanwhile used to be replaced by the rename.
TEST_F(OutputFileTest, CommitLeavesWhatIsNoLongerARegularFile)
{
    OutputFile out(target.string());
    ASSERT_TRUE(out.valid()) << out.error();
    ASSERT_TRUE(out.Close()) << out.error();
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    EXPECT_FALSE(out.Commit());
    EXPECT_NE(out.error().find("no longer a regular file"), std::string::npos) << out.error();
    EXPECT_TRUE(fs::is_fifo(target));
}

// The temporary file's name is removed only while it names the file created:
// one moved over it is another program's.
TEST_F(OutputFileTest, AbandonedWriteRemovesOnlyItsOwnTemporary)
{
    const fs::path other = folder / "other.txt";
    std::string temporary;
    {
        OutputFile out(target.string());
        ASSERT_TRUE(out.valid()) << out.error();
        temporary = out.TemporaryPath();
        Put(other, "not ours");
        ASSERT_EQ(::rename(other.c_str(), temporary.c_str()), 0);
    }
    ASSERT_TRUE(fs::exists(temporary));
    EXPECT_EQ(fs::file_size(temporary), 8u);
}

namespace {

// The same on a file system that has neither the no-replace rename nor hard
// links: exFAT through FUSE, as USB sticks and phones are mounted.
class OutputFileOnExfatTest : public OutputFileTest {
protected:
    void SetUp() override
    {
        OutputFileTest::SetUp();
        image = std::make_unique<zota::test::MountedImage>(zota::test::ImageKind::ExfatFuse,
                                                           folder.string());
        if (!image->Mounted()) {
            if (image->Unavailable())
                GTEST_SKIP() << "no exFAT here: " << image->Reason();
            FAIL() << "exFAT image not mounted: " << image->Reason();
        }
        target = fs::path(image->Root()) / "song.mp3";
    }
    void TearDown() override
    {
        image.reset();
        OutputFileTest::TearDown();
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(image->Root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<zota::test::MountedImage> image;
};

} // namespace

// "kept song.mp3: Operation not permitted" for every file before: the name is
// claimed by an exclusive creation instead, and only that claim is replaced.
TEST_F(OutputFileOnExfatTest, CommitIfAbsentGivesAFreeNameAndNeverReplaces)
{
    {
        OutputFile out(target.string());
        ASSERT_TRUE(out.valid()) << out.error();
        ASSERT_EQ(::write(out.get(), "MP3!", 4), 4);
        ASSERT_TRUE(out.Close()) << out.error();
        ASSERT_TRUE(out.CommitIfAbsent()) << out.error();
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(fs::file_size(target), 4u);

    // Taken during the encode, under a name that differs only in case.
    const fs::path second = fs::path(image->Root()) / "other.mp3";
    {
        OutputFile out(second.string());
        ASSERT_TRUE(out.valid()) << out.error();
        ASSERT_EQ(::write(out.get(), "new", 3), 3);
        ASSERT_TRUE(out.Close()) << out.error();
        Put(fs::path(image->Root()) / "OTHER.MP3", "earlier");
        EXPECT_FALSE(out.CommitIfAbsent());
        EXPECT_NE(out.error().find("another file took the name"), std::string::npos) << out.error();
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"OTHER.MP3", "song.mp3"}));
    EXPECT_EQ(fs::file_size(second), 7u);
}

TEST_F(OutputFileOnExfatTest, CommitReplacesAnExistingMp3)
{
    Put(target, "an earlier MP3");
    {
        OutputFile out(target.string());
        ASSERT_TRUE(out.valid()) << out.error();
        ASSERT_EQ(::write(out.get(), "MP3!", 4), 4);
        ASSERT_TRUE(out.Close()) << out.error();
        ASSERT_TRUE(out.Commit()) << out.error();
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(fs::file_size(target), 4u);
}
