#include "OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int CreateAttempts = 100;
// Room for the dot and ".zota-XXXXXX" within a file name's 255 bytes.
constexpr size_t NameRoom = 240;

// Six letters from the kernel's random source, as mkstemp uses.
std::string RandomSuffix()
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return {};
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += Letters[b % (sizeof Letters - 1)];
    return suffix;
}

} // namespace

OutputFile::OutputFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    const size_t slash = finalPath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath_.substr(0, slash + 1);
    const std::string name =
        finalPath_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, NameRoom);
    for (int attempt = 0; attempt < CreateAttempts && !file_.valid(); ++attempt) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty())
            break;
        // Hidden, and named after its MP3 so that a user who finds one after a
        // power cut knows what it was.
        temporaryPath_ = folder + "." + name + ".zota-" + suffix;
        // 0666 and the umask, as the final file would have been created;
        // O_EXCL and O_NOFOLLOW: never a file or link planted under the name.
        file_ = UniqueFd(::open(temporaryPath_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_.valid() && errno != EEXIST)
            break;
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
    if (!committed_ && !temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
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
    return true;
}

bool OutputFile::CommitIfAbsent()
{
    if (temporaryPath_.empty())
        return false;
    if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(),
                    RENAME_NOREPLACE) == 0) {
        committed_ = true;
        return true;
    }
    if (errno == EEXIST)
        return Taken();
    if (errno != EINVAL && errno != ENOSYS)
        return Failed("kept " + finalPath_);
    // A file system without the no-replace rename: a hard link fails just the
    // same when the name is taken.
    if (::link(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        return errno == EEXIST ? Taken() : Failed("kept " + finalPath_);
    ::unlink(temporaryPath_.c_str());
    committed_ = true;
    return true;
}
