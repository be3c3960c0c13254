// Plain file descriptors: one owner, and whole writes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <unistd.h>

// Owns a descriptor (or none, below 0) and closes it on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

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

// Opens path for reading, blocking mode, only when it is a regular file. A
// FIFO, device or socket is refused without an open that could block; the
// reason, in words, goes to error and the result is not valid.
FileDescriptor OpenRegularFile(const std::string& path, std::string& error);
