// What makes a file the same file later on: a path can come to name another
// file (a copy moved over it, a writer replacing it) while ours is still open,
// and deleting or replacing by path would then hit the wrong one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool known = false;
    mode_t type = 0; // the S_IFMT bits

    static FileIdentity Of(const struct stat& info) noexcept
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, true, info.st_mode & S_IFMT};
    }

    // Invalid (known false) when fd cannot be examined.
    static FileIdentity OfFd(int fd) noexcept
    {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? Of(info) : FileIdentity{};
    }

    // Of what path names now, links followed as a delete or rename would not
    // follow them: lstat, so a link put in the file's place is another file.
    static FileIdentity OfPath(const char* path) noexcept
    {
        struct stat info {};
        return ::lstat(path, &info) == 0 ? Of(info) : FileIdentity{};
    }

    bool Regular() const noexcept { return known && S_ISREG(type); }

    // The same file, whatever was written to it since: for a file of our own
    // that we write ourselves.
    bool SameFile(const FileIdentity& now) const noexcept
    {
        return known && now.known && device == now.device && inode == now.inode;
    }

    // Same file, unchanged in size and modification time.
    bool Unchanged(const FileIdentity& now) const noexcept
    {
        return SameFile(now) && size == now.size && modified.tv_sec == now.modified.tv_sec &&
               modified.tv_nsec == now.modified.tv_nsec;
    }
};
