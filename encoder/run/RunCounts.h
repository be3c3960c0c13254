// What became of a run's files, as the window's summary line and zota-cli's
// closing line (and its JSON summary) count them.
#pragma once

#include <cstddef>

struct RunCounts {
    size_t encoded = 0;
    size_t failed = 0;
    // Stopped while running, also as the MP3 was done; the files a stop kept
    // from starting are added by the front end, which knows its queue.
    size_t stopped = 0;
    size_t skipped = 0;    // an MP3 already there, left alone
    size_t unreadable = 0; // no reader takes it
    size_t warnings = 0;   // encoded, with a warning
    size_t verified = 0;   // encoded, its MP3 decoded back and found to match its source
};
