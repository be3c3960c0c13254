// A file's bytes read in order across spans (a chunk's body, the page payloads
// of an Ogg packet), in pieces no larger than the caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Span {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class SpanReader {
public:
    SpanReader(int fd, std::vector<Span> spans);

    // False, with nothing promised about into, when fewer than n bytes are left
    // or the file cannot be read.
    bool Read(void* into, size_t n);
    bool Skip(uint64_t n);
    uint64_t Remaining() const { return remaining_; }

private:
    int fd_;
    std::vector<Span> spans_;
    size_t span_ = 0;
    uint64_t within_ = 0; // bytes of spans_[span_] already passed
    uint64_t remaining_ = 0;
};
