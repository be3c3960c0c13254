// Where an MP3's tags lie around its audio: an ID3v2 tag in front and an
// ID3v1 tag at the end, found from their headers only.
#pragma once

#include <cstdint>
#include <string>

struct Mp3TagSpans {
    uint64_t front = 0; // bytes of the ID3v2 tag at the start (its footer too); 0 without one
    bool id3v1 = false; // the last 128 bytes are an ID3v1 tag
    uint64_t size = 0;  // of the whole file
    // The audio between the tags; 0 when the tags leave none.
    uint64_t AudioBytes() const
    {
        const uint64_t tags = front + (id3v1 ? 128 : 0);
        return size > tags ? size - tags : 0;
    }
};

// Of the file open as fd (read with pread, its offset left alone) of size bytes.
Mp3TagSpans FindMp3TagSpans(int fd, uint64_t size);
// Of the file at path; all zero when it cannot be read.
Mp3TagSpans FindMp3TagSpans(const std::string& path);
