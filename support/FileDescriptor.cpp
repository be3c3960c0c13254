/*
 * Writes whole buffers to a descriptor, and hands out a file for reading once fstat on the opened
 * descriptor has shown a regular one. Asking the descriptor and not the path means the file
 * checked is the file returned.
 */
#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

size_t WriteAll(int fd, const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        // If 4096 of 10000 bytes went out, the next call starts at offset 4096 and asks for 5904.
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

FileDescriptor OpenRegularFile(const std::string& path, std::string& error)
{
    // O_NONBLOCK: opening a FIFO without a writer returns at once.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        // The text is copied here, before file's destructor closes a descriptor and may change
        // errno.
        error = std::strerror(errno);
        return FileDescriptor(-1);
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string("not an audio file: it is ") + KindOf(status.st_mode);
        return FileDescriptor(-1);
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}
