// Encoding a fixture the way the worker does, for the encode loop tests.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/MP3export.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace zota::test {

// An owned POSIX descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~Fd() { Close(); }
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

inline Fd CreateOutput(const std::string& path)
{
    return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

inline Fd OpenInput(const std::string& path)
{
    return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

inline TEncoderConfig MakeConfig(uint32_t rate, int32_t mode, uint32_t kbps, bool vbr = false,
                                 int32_t vbrQuality = 4, uint32_t maxKbps = 0)
{
    TEncoderConfig config = DefaultEncoderConfig();
    config.dwSampleRate = rate;
    config.nMode = mode;
    config.dwBitrate = kbps;
    config.bEnableVBR = config.bWriteVBRHeader = vbr ? ConfigTrue : ConfigFalse;
    config.nVBRQuality = vbrQuality;
    config.dwMaxBitrate = maxKbps;
    return config;
}

struct EncodeOutcome {
    bool opened = false;
    bool result = false;
};

// sf_open, EncodeSndFile into a fresh file, close, then the VBR header when the
// configuration asks for one: the worker's sequence.
EncodeOutcome EncodeSndFileTo(const std::string& source, const std::string& mp3,
                              const TEncoderConfig& config,
                              const TEncodeProgressEvent& progress = {});

// The size of a file, -1 when it does not exist.
long long FileSize(const std::string& path);

} // namespace zota::test
