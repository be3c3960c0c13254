// Writes to a descriptor gathered into blocks: one system call a block
// instead of one for each small piece, such as an MP3 frame.
#pragma once

#include "WholeIo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class BlockOutput {
public:
    BlockOutput(int fd, size_t blockBytes) : fd_(fd), blockBytes_(blockBytes)
    {
        block_.reserve(blockBytes);
    }

    // False when a write failed, with errno set. Never allocates.
    bool Add(const void* data, size_t size)
    {
        if (block_.size() + size > blockBytes_ && !Flush())
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (size >= blockBytes_)
            return WriteAll(fd_, bytes, size) == size;
        block_.insert(block_.end(), bytes, bytes + size);
        return true;
    }

    // Writes what was gathered; false on failure, with errno set.
    bool Flush()
    {
        const bool written = WriteAll(fd_, block_.data(), block_.size()) == block_.size();
        block_.clear();
        return written;
    }

private:
    const int fd_;
    const size_t blockBytes_;
    std::vector<uint8_t> block_;
};
