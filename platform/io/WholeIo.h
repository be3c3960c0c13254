// Whole reads and writes: going on after signals and partial transfers, so
// that a short count always means end of file or failure.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Writes all of data; fewer bytes than asked only on failure, with errno set.
inline size_t WriteAll(int fd, const void* data, size_t length) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Reads until length bytes or the end of the file; -1 on failure, with errno set.
inline ssize_t ReadAll(int fd, void* data, size_t length) noexcept
{
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace whole_io {

// Moves length bytes at offset through transfer (pread or pwrite).
template <typename Byte, typename Transfer>
bool AllAt(Transfer transfer, Byte* bytes, size_t length, off_t offset) noexcept
{
    while (length > 0) {
        const ssize_t n = transfer(bytes, length, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace whole_io

// The same at a position, leaving the file offset alone; true only when all
// of length was transferred.
inline bool ReadAllAt(int fd, void* data, size_t length, off_t offset) noexcept
{
    return whole_io::AllAt([fd](uint8_t* at, size_t n, off_t o) { return ::pread(fd, at, n, o); },
                           static_cast<uint8_t*>(data), length, offset);
}

inline bool WriteAllAt(int fd, const void* data, size_t length, off_t offset) noexcept
{
    return whole_io::AllAt(
        [fd](const uint8_t* at, size_t n, off_t o) { return ::pwrite(fd, at, n, o); },
        static_cast<const uint8_t*>(data), length, offset);
}
