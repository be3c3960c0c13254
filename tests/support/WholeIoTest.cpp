/*
 * Exercises the whole-transfer helpers and the UniqueFd owner on real pipes and temporary files.
 * The tests cover data arriving in pieces, failing descriptors, transfers at a given position, and
 * ownership passing from one UniqueFd to another.
 */
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    Pipe()
    {
        int fds[2];
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
};

UniqueFd TemporaryFile()
{
    char name[] = "/tmp/zota-wholeio-XXXXXX";
    // mkstemp writes the final name into the array. The name is removed at once, so the file lives
    // only as long as its descriptor.
    UniqueFd file(::mkstemp(name));
    ::unlink(name);
    return file;
}

} // namespace

// A pipe hands data over in pieces: a whole read waits for all of it.
TEST(WholeIo, ReadAllGathersPiecesAndStopsAtTheEnd)
{
    Pipe pipe;
    // More than a Linux pipe holds by default, so the writing has to run in a thread beside the
    // reading.
    std::vector<uint8_t> sent(200'000);
    std::iota(sent.begin(), sent.end(), uint8_t(0));
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size(); at += 7'000)
            WriteAll(pipe.write.get(), sent.data() + at, std::min<size_t>(7'000, sent.size() - at));
        // Without this close the reader, which asks for 100 bytes more than are sent, would wait
        // forever.
        pipe.write.close();
    });
    std::vector<uint8_t> got(sent.size() + 100);
    const ssize_t n = ReadAll(pipe.read.get(), got.data(), got.size());
    // Joined before the assertion: returning early with a joinable thread would terminate the
    // program.
    writer.join();
    ASSERT_EQ(n, ssize_t(sent.size()));
    got.resize(sent.size());
    EXPECT_EQ(got, sent);
}

TEST(WholeIo, FailuresAreReportedNotTakenForShortTransfers)
{
    std::array<uint8_t, 16> buffer{};
    errno = 0;
    EXPECT_EQ(ReadAll(-1, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(WriteAll(-1, buffer.data(), buffer.size()), 0u);

    UniqueFd file = TemporaryFile();
    ASSERT_TRUE(file.valid());
    // The digits occupy offsets 4 to 13. Reading 6 bytes at 6 gives 234567, while at 10 only 4
    // bytes are left.
    ASSERT_TRUE(WriteAllAt(file.get(), "0123456789", 10, 4));
    std::array<char, 6> middle{};
    ASSERT_TRUE(ReadAllAt(file.get(), middle.data(), middle.size(), 6));
    EXPECT_EQ(std::string(middle.data(), middle.size()), "234567");
    // Past the end: not all of it, so false.
    EXPECT_FALSE(ReadAllAt(file.get(), middle.data(), middle.size(), 10));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0) << "positional transfers move no offset";

    Pipe pipe;
    EXPECT_FALSE(WriteAllAt(pipe.write.get(), "x", 1, 0)) << "a pipe has no positions";
}

TEST(UniqueFd, ClosesOnceWhateverWayItLeaves)
{
    Pipe pipe;
    // Kept as a plain number so the descriptor can still be checked after its owner has given it
    // up.
    const int fd = pipe.read.get();
    UniqueFd moved(std::move(pipe.read));
    EXPECT_FALSE(pipe.read.valid());
    EXPECT_EQ(moved.get(), fd);
    UniqueFd target;
    target = std::move(moved);
    EXPECT_EQ(target.get(), fd);
    EXPECT_TRUE(target.close());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
    EXPECT_TRUE(target.close()) << "nothing left to close";
}
