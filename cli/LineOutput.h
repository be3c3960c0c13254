// Whole lines to standard output and standard error; a standard output whose
// reader has gone stops the run.
#pragma once

#include "StopRequest.h"

#include <cstdio>
#include <string_view>

// Writes line and a newline to stream and flushes it, so that lines of one
// process never interleave. False only when the stream's reader has gone
// (EPIPE); other write errors are left to the stream's owner.
bool PutLine(std::FILE* stream, std::string_view line);

// Flushes stream; false only when its reader has gone (EPIPE).
bool FlushLines(std::FILE* stream);

// Whether fd is a pipe or socket whose reading end is closed; asks without
// writing, so that a run learns of it before its next line.
bool ReaderGone(int fd);

// The run's two streams, used from one thread. Once nobody reads standard
// output, the run is asked to stop (as by SIGPIPE), standard error says so
// once, and nothing more is written to standard output.
class RunOutput {
public:
    explicit RunOutput(StopRequest& stop) : stop_(stop) {}

    void Out(std::string_view line);
    void Err(std::string_view line);
    // After writing to stdout directly (the live display): flushes it and
    // checks that it is still read.
    void Check();
    bool OutClosed() const { return outClosed_; }

private:
    void OutGone();

    StopRequest& stop_;
    bool outClosed_ = false;
};
