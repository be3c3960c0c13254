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

// ".wma" through the reader library when wmaSupported (its failures raise
// EOleSysError, as the reader's operations do), every other file through the
// reader OpenAudioSource picks (libsndfile, else FFmpeg). A file neither can
// read, and a WMA without support, give a reason instead of facts; each
// caller decides whether that raises, is reported or is passed over.
SourceDescription DescribeSource(const std::string& path, bool wmaSupported,
                                 SourceDetail detail = SourceDetail::Format);
