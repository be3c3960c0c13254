#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int CreateAttempts = 100;
// Room for the dot and ".zota-XXXXXX" within a file name's 255 bytes.
constexpr size_t NameRoom = 240;
constexpr size_t SuffixLength = 6;
constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Six letters from the kernel's random source, as mkstemp uses.
std::string RandomSuffix()
{
    unsigned char bytes[SuffixLength] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return {};
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += Letters[b % (sizeof Letters - 1)];
    return suffix;
}

bool IsSuffix(const std::string& text)
{
    return text.size() == SuffixLength && text.find_first_not_of(Letters) == std::string::npos;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of the outputs in names (each cut as its
// temporary file's name cuts it) that no writer holds: a writer keeps its own
// locked until it has the final name, so an unlocked one was left by a run
// that was killed. Only our own regular files are touched. folder ends in '/'
// or is empty for the current folder.
void RemoveAbandoned(const std::string& folder, const std::set<std::string>& names)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.empty() ? "." : folder.c_str()),
                                                      ::closedir);
    if (!listing)
        return;
    constexpr size_t Marker = sizeof(".zota-") - 1;
    while (const struct dirent* entry = ::readdir(listing.get())) {
        const std::string entryName = entry->d_name;
        // ".NAME.zota-XXXXXX"
        if (entryName.size() <= 1 + Marker + SuffixLength || entryName[0] != '.')
            continue;
        const size_t marker = entryName.size() - SuffixLength - Marker;
        if (entryName.compare(marker, Marker, ".zota-") != 0 || !IsSuffix(entryName.substr(marker + Marker)) ||
            !names.count(entryName.substr(1, marker - 1)))
            continue;
        const std::string path = folder + entryName;
        const UniqueFd held(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!held.valid() || ::fstat(held.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid())
            continue;
        if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a writer is at work on it
        // Still the file that was locked under that name (not renamed or replaced since).
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && SameFile(named, opened))
            ::unlink(path.c_str());
    }
}

// Removes a file of our own only while path still names it.
void RemoveOwn(const std::string& path, const FileIdentity& own)
{
    if (!path.empty() && own.SameFile(FileIdentity::OfPath(path.c_str())))
        ::unlink(path.c_str());
}

// Errors of a file system that does not have the call at all, as opposed to
// one that refused it for this name.
bool Refused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

// folder with its '/' ("" for the current folder) and the name, as cut.
std::pair<std::string, std::string> FolderAndName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return {slash == std::string::npos ? std::string() : path.substr(0, slash + 1),
            path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, NameRoom)};
}

} // namespace

void RemoveAbandonedTemporaries(const std::string& folder, const std::vector<std::string>& names)
{
    std::set<std::string> cut;
    for (const std::string& name : names)
        cut.insert(name.substr(0, NameRoom));
    RemoveAbandoned(folder.empty() || folder.back() == '/' ? folder : folder + '/', cut);
}

OutputFile::OutputFile(std::string finalPath, AbandonedSweep sweep) : finalPath_(std::move(finalPath))
{
    const auto [folder, name] = FolderAndName(finalPath_);
    const std::string prefix = "." + name + ".zota-";
    if (sweep == AbandonedSweep::ThisOutput)
        RemoveAbandoned(folder, {name});
    for (int attempt = 0; attempt < CreateAttempts && !file_.valid(); ++attempt) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty())
            break;
        // Hidden, and named after its MP3 so that a user who finds one after a
        // power cut knows what it was.
        temporaryPath_ = folder + prefix + suffix;
        // 0666 and the umask, as the final file would have been created;
        // O_EXCL and O_NOFOLLOW: never a file or link planted under the name.
        file_ = UniqueFd(::open(temporaryPath_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_.valid()) {
            if (errno != EEXIST)
                break;
            continue;
        }
        // Between the creation and the lock another run may have taken the new
        // file for an abandoned one: then it is gone (or going) and a new name is due.
        // A file system without flock leaves the file unlocked, and sweeps skip it alike.
        const bool sweptAway = ::flock(file_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat created {};
        if (sweptAway || ::fstat(file_.get(), &created) != 0 || created.st_nlink == 0) {
            file_.close();
            errno = EEXIST;
            continue;
        }
        temporary_ = FileIdentity::Of(created);
        // The lock belongs to the open file: a second descriptor keeps it past
        // Close() until the file has its final name.
        lock_ = UniqueFd(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_.valid()) {
            const int error = errno;
            file_.close();
            RemoveOwn(temporaryPath_, temporary_);
            errno = error;
            break;
        }
    }
    if (!file_.valid()) {
        error_ = std::string("cannot create a file in ") + (folder.empty() ? "./" : folder) + ": " +
                 std::strerror(errno);
        temporaryPath_.clear();
    }
}

OutputFile::~OutputFile()
{
    file_.close();
    if (!committed_)
        RemoveOwn(temporaryPath_, temporary_);
    lock_.close();
}

bool OutputFile::Failed(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool OutputFile::Taken()
{
    error_ = "another file took the name " + finalPath_ + " during the encode; it is kept";
    return false;
}

bool OutputFile::Close()
{
    if (!file_.valid())
        return false;
    // The source may be deleted next: the MP3 must be on the disk first.
    if (::fdatasync(file_.get()) != 0 && errno != EINVAL) {
        const int error = errno;
        file_.close();
        errno = error;
        return Failed("cannot write " + finalPath_);
    }
    if (!file_.close())
        return Failed("cannot write " + finalPath_);
    return true;
}

bool OutputFile::Commit()
{
    if (temporaryPath_.empty())
        return false;
    // What the encode found there may have been replaced meanwhile: a rename
    // would destroy a FIFO, a device or a link's own file as readily.
    if (struct stat status {}; ::stat(finalPath_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error_ = finalPath_ + (S_ISDIR(status.st_mode) ? ": the output exists and is a folder"
                                                       : ": the output is no longer a regular file; it is kept");
        return false;
    }
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        struct stat status {};
        if ((errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
            ::stat(finalPath_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            error_ = finalPath_ + ": the output exists and is a folder";
            return false;
        }
        return Failed("cannot rename the finished MP3 to " + finalPath_);
    }
    committed_ = true;
    lock_.close();
    return true;
}

bool OutputFile::CommitIfAbsent()
{
    if (temporaryPath_.empty())
        return false;
    if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(),
                    RENAME_NOREPLACE) == 0)
        return Committed();
    if (errno == EEXIST)
        return Taken();
    if (!Refused(errno))
        return Failed("cannot give the finished MP3 the name " + finalPath_);
    // A file system without the no-replace rename: a hard link fails just the
    // same when the name is taken.
    if (::link(temporaryPath_.c_str(), finalPath_.c_str()) == 0) {
        RemoveOwn(temporaryPath_, temporary_);
        return Committed();
    }
    if (errno == EEXIST)
        return Taken();
    if (!Refused(errno))
        return Failed("cannot give the finished MP3 the name " + finalPath_ + " (by a link)");
    return CommitOverClaim();
}

// FUSE, exFAT, vfat and many network shares have neither: an exclusive
// creation claims the name, and the rename then replaces only that claim.
bool OutputFile::CommitOverClaim()
{
    // Held open to the rename: the claim's identity stays put meanwhile, also
    // where a FUSE file system numbers the files it has open.
    const UniqueFd claimed(
        ::open(finalPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!claimed.valid())
        return errno == EEXIST ? Taken() : Failed("cannot create " + finalPath_ + " for the finished MP3");
    const FileIdentity claim = FileIdentity::OfFd(claimed.get());
    // Still our empty claim: another writer may have moved a file over it.
    const FileIdentity named = FileIdentity::OfPath(finalPath_.c_str());
    if (!claim.SameFile(named) || !named.Regular() || named.size != 0)
        return Taken();
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        RemoveOwn(finalPath_, claim);
        errno = error;
        return Failed("cannot rename the finished MP3 to " + finalPath_ + " (its name was left free)");
    }
    return Committed();
}

bool OutputFile::Committed()
{
    committed_ = true;
    lock_.close();
    return true;
}
