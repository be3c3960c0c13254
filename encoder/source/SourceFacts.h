// What the program learns of a source before encoding it, found in one place
// for the window's job list and run, and for zota-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SourceFacts {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    // The 16-bit PCM the source is expected to deliver: counted from the
    // frames its reader announces (an estimate for some formats), or for WMA
    // estimated from the duration (asked for with SourceDetail::WithSize
    // only; 0 otherwise).
    uint64_t pcmBytes = 0;
};

enum class SourceDetail { Format, WithSize };

struct SourceDescription {
    std::optional<SourceFacts> facts;
    std::string reason; // why there are no facts, in words
};

// Through the reader that claims path by its name (a ".wma": the WMA reader,
// whose failures raise EOleSysError, as its operations do), else the reader
// OpenAudioSource picks by the content (libsndfile, else FFmpeg). A file no
// reader can read, and one whose reader lacks its library, give a reason
// instead of facts; each caller decides whether that raises, is reported or
// is passed over.
SourceDescription DescribeSource(const std::string& path,
                                 SourceDetail detail = SourceDetail::Format);

class SourceReader;

// What a front end that does not offer leftOut's formats learns of path: for
// a file leftOut claims by its name, that its support is not available (its
// library is never asked); else DescribeSource's answer.
SourceDescription DescribeWithout(const SourceReader& leftOut, const std::string& path,
                                  SourceDetail detail = SourceDetail::Format);
