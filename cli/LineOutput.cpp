/*
 * Writes lines and notices when a stream's reader has gone, either from a failed write or by
 * polling. The first such finding on standard output requests a stop and silences later lines.
 * EPIPE is seen only while SIGPIPE does not end the process.
 */
#include "LineOutput.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

bool PutLine(std::FILE* stream, std::string_view line)
{
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                         std::fputc('\n', stream) != EOF;
    // Saved now because FlushLines clears errno.
    const int writeError = errno;
    if (!FlushLines(stream))
        return false;
    return written || writeError != EPIPE;
}

bool FlushLines(std::FILE* stream)
{
    errno = 0;
    return std::fflush(stream) == 0 || errno != EPIPE;
}

bool ReaderGone(int fd)
{
    // No events are asked for: poll reports POLLERR regardless, and the timeout of 0 returns at
    // once.
    pollfd watched{fd, 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR) != 0;
}

void RunOutput::Out(std::string_view line)
{
    if (!outClosed_ && !PutLine(stdout, line))
        OutGone();
}

void RunOutput::Err(std::string_view line)
{
    PutLine(stderr, line);
}

void RunOutput::Check()
{
    if (!outClosed_ && (!FlushLines(stdout) || ReaderGone(STDOUT_FILENO)))
        OutGone();
}

void RunOutput::OutGone()
{
    outClosed_ = true;
    stop_.Request(SIGPIPE);
    PutLine(stderr, "zota-cli: standard output closed: stopping");
}
