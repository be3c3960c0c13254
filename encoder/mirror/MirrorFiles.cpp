/*
 * Does the mirror's work on single files: stamping, locking, copying, moving and removing. Copies
 * and moves take a free name without overwriting it, unless CopyInto is told to replace. Removals
 * first compare the file with a stamp, and MoveIfAbsent relies on both when the file system offers
 * neither a no-replace rename nor links. Those that can fail return the reason as text, with ""
 * for success.
 */
#include "MirrorFiles.h"

#include "encoder/output/OutputFile.h"
#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Some failures leave errno at 0, which would read as "Success"; they are worded as an I/O error
// instead.
std::string SystemError()
{
    return std::strerror(errno ? errno : EIO);
}

// Seconds and nanoseconds join into one number: 5 s and 20 ns give 5000000020. What is not a
// regular file gets the default stamp, for which Exists() is false.
FileStamp StampOf(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return {};
    return {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            int64_t(info.st_ino)};
}

} // namespace

FileStamp StampOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
}

bool PathTaken(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

MirrorLock::MirrorLock(const std::string& stateFolder)
{
    const std::string path = stateFolder + "/lock";
    // file_ keeps the descriptor for the object's lifetime, since closing it releases the lock.
    // The lock is the flock, not the file, so a lock file left on disk blocks nobody. O_CLOEXEC
    // keeps a program started meanwhile from inheriting it.
    file_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file_.valid()) {
        error_ = path + ": " + SystemError();
        return;
    }
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
    }
    error_ = errno == EWOULDBLOCK ? "another mirror into this destination is running (" + path + " is locked)"
                                  : path + ": " + SystemError();
}

std::string CopyInto(const std::string& source, const std::string& target, bool replace)
{
    struct stat info {};
    const UniqueFd from = OpenRegularFd(source.c_str(), info);
    if (!from.valid())
        return "cannot read " + source + ": " + (info.st_mode ? "not a regular file" : SystemError());
    OutputFile copy(target);
    if (!copy.valid())
        return copy.error();
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ReadAll(from.get(), block.data(), block.size());
        if (got < 0)
            return "cannot read " + source + ": " + SystemError();
        if (got == 0)
            break;
        if (WriteAll(copy.get(), block.data(), size_t(got)) != size_t(got))
            return "cannot write " + target + ": " + SystemError();
    }
    // Closed before the name is taken, so a write error that shows only on closing still leaves
    // target untouched.
    if (!copy.Close())
        return copy.error();
    if (replace ? copy.Commit() : copy.CommitIfAbsent())
        return {};
    // A refusal without an error text means that the name was taken.
    return copy.error().empty() ? target + " exists; it is left as it is" : copy.error();
}

std::string MoveIfAbsent(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return to + " exists; it is left as it is";
    // These three codes say that the no-replace rename is not supported here, and the ways below
    // are tried; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return "cannot move " + from + " to " + to + ": " + SystemError();
    // A file system without the no-replace rename: a link fails just the same
    // on a name that is taken, and the old name goes after it.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST)
        return to + " exists; it is left as it is";
    // Neither (vfat, exFAT): a copy takes the free name, then the old one goes.
    const FileStamp stamp = StampOf(from);
    // The stamp was taken before the copy, so a from that changes meanwhile no longer matches it
    // and is kept.
    if (std::string failure = CopyInto(from, to, false); !failure.empty())
        return failure;
    RemoveIfStamped(from, stamp);
    return {};
}

// lstat looks at the name itself, so a symbolic link put in the file's place is not regular and
// stays. A file already gone, before the check or just before the unlink, counts as removed.
std::string RemoveIfStamped(const std::string& path, const FileStamp& stamp)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : path + ": " + SystemError();
    if (!S_ISREG(info.st_mode) || !(StampOf(info) == stamp))
        return path + " changed since the mirror wrote it; it is kept";
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return "cannot remove " + path + ": " + SystemError();
    return {};
}

void RemoveEmptyFolders(const std::string& top, const std::string& path)
{
    const fs::path root = fs::path(top).lexically_normal();
    fs::path folder = fs::path(path).parent_path().lexically_normal();
    // With top /m and path /m/a/b/x.mp3 this removes /m/a/b, then /m/a, and stops at /m. Paths are
    // compared as text, and a folder outside top ends the walk at once.
    while (!folder.empty() && folder != root) {
        const fs::path inside = folder.lexically_relative(root);
        if (inside.empty() || *inside.begin() == "..")
            return;
        if (::rmdir(folder.c_str()) != 0)
            return; // not empty, or not ours to remove
        folder = folder.parent_path();
    }
}
