/*
 * Opens a source through OpenRegularFd and puts a failure into words for the caller, leaving error
 * alone on success.
 */
#include "RegularFile.h"

#include "platform/io/RegularFd.h"

#include <sys/stat.h>

#include <cerrno>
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

UniqueFd OpenRegularFile(const std::string& path, std::string& error)
{
    struct stat status {};
    UniqueFd file = OpenRegularFd(path.c_str(), status);
    if (!file.valid())
        error = status.st_mode == 0 ? std::string(std::strerror(errno))
                                    : std::string("not an audio file: it is ") + KindOf(status.st_mode);
    return file;
}
