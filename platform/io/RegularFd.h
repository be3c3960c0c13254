// Opening a file for reading only when it is a regular file. The open does not
// block, so a FIFO without a writer cannot hang it; the descriptor handed out
// blocks as usual.
#pragma once

#include "platform/io/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

// Invalid with info.st_mode 0 and errno set when the open or the stat failed;
// invalid with info filled when the path is no regular file.
inline UniqueFd OpenRegularFd(const char* path, struct stat& info) noexcept
{
    info = {};
    UniqueFd file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return {};
    if (::fstat(file.get(), &info) != 0) {
        const int error = errno;
        info = {};
        file.close();
        errno = error;
        return {};
    }
    if (!S_ISREG(info.st_mode))
        return {};
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}
