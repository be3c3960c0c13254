/*
 * Finds an MP3's tags from a few bytes at each end; the path overload opens the file and passes
 * its size on.
 */
#include "Mp3TagSpans.h"

#include "platform/io/RegularFd.h"
#include "platform/io/WholeIo.h"

#include <cstring>

Mp3TagSpans FindMp3TagSpans(int fd, uint64_t size)
{
    Mp3TagSpans spans;
    spans.size = size;
    uint8_t header[10] = {};
    if (size >= sizeof header && ReadAllAt(fd, header, sizeof header, 0) &&
        std::memcmp(header, "ID3", 3) == 0) {
        const auto b = [&](int i) { return uint64_t(header[i] & 0x7F); };
        const bool footer = (header[5] & 0x10) != 0;
        // Seven bits count per byte: 0, 0, 2, 1 is 257, so front is 267, or 277 with a footer.
        spans.front = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + (footer ? 10 : 0);
    }
    char tail[3] = {};
    // Keeps an ID3v1 match out of the front tag's bytes.
    if (size >= spans.front + 128 && ReadAllAt(fd, tail, 3, off_t(size - 128)))
        spans.id3v1 = std::memcmp(tail, "TAG", 3) == 0;
    return spans;
}

Mp3TagSpans FindMp3TagSpans(const std::string& path)
{
    struct stat info {};
    const UniqueFd file = OpenRegularFd(path.c_str(), info);
    return file.valid() ? FindMp3TagSpans(file.get(), uint64_t(info.st_size)) : Mp3TagSpans{};
}
