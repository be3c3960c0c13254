/*
 * Serves scattered byte ranges of one file as a single forward stream. Read and Skip move the same
 * cursor, span_ and within_, and lower remaining_ by as much; checking it first keeps
 * spans_[span_] within the vector.
 */
#include "SpanReader.h"

#include "platform/io/WholeIo.h"

#include <algorithm>
#include <utility>

SpanReader::SpanReader(int fd, std::vector<Span> spans) : fd_(fd), spans_(std::move(spans))
{
    for (const Span& span : spans_)
        remaining_ += span.length;
}

bool SpanReader::Read(void* into, size_t n)
{
    if (n > remaining_)
        return false;
    auto* bytes = static_cast<uint8_t*>(into);
    while (n > 0) {
        const Span& span = spans_[span_];
        // Ten bytes wanted with four left in this span are read as four, then six from the next.
        // An empty span gives zero and is stepped over below.
        const size_t part = size_t(std::min<uint64_t>(n, span.length - within_));
        if (part > 0 && !ReadAllAt(fd_, bytes, part, off_t(span.offset + within_)))
            return false;
        bytes += part;
        n -= part;
        remaining_ -= part;
        within_ += part;
        if (within_ == span.length) {
            ++span_;
            within_ = 0;
        }
    }
    return true;
}

bool SpanReader::Skip(uint64_t n)
{
    if (n > remaining_)
        return false;
    remaining_ -= n;
    while (n > 0) {
        const uint64_t part = std::min(n, spans_[span_].length - within_);
        n -= part;
        within_ += part;
        if (within_ == spans_[span_].length) {
            ++span_;
            within_ = 0;
        }
    }
    return true;
}
