// What a mirror decides by before it reads a file: its size, modification
// time and inode (a file replaced by a rename is another one, whatever its
// size and time).
#pragma once

#include <cstdint>

struct FileStamp {
    int64_t size = -1; // -1: no regular file at the path
    int64_t mtimeNs = 0;
    int64_t inode = 0;
    bool Exists() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};
