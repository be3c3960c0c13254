// Plain file descriptors: one owner, and whole writes.
#pragma once

#include <cstddef>
#include <utility>

#include <unistd.h>

// Owns a descriptor (or none, below 0) and closes it on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // A failed close can lose written bytes: false then.
    bool close() noexcept
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all of data, going on after signals and partial writes; fewer bytes
// than asked only on failure, with errno set.
size_t WriteAll(int fd, const void* data, size_t length);
