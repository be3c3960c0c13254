// 16-bit little-endian PCM after a 44-byte WAV header: a staged source, or a
// descriptor handed to EncodeWaveFile. Readable from any frame.
#pragma once

#include "AudioSource.h"
#include "platform/io/UniqueFd.h"

#include <memory>
#include <string>

class PcmFileSource final : public AudioSource {
public:
    // Reads fd (kept open by the caller) from its header on: the canonical
    // 16-bit PCM header's channels and rate, else fallbackChannels and an
    // unknown rate. The length is the whole frames the file holds now.
    static std::unique_ptr<PcmFileSource> Borrow(int fd, uint32_t fallbackChannels);
    // The same over a file it owns from now on, shared with its pieces: a
    // staged copy, as proven as the reading of its source (unproven: why not).
    static std::unique_ptr<PcmFileSource> Own(UniqueFd fd, std::string unproven = {});
    // The same over a file whose other readers hold it too.
    static std::unique_ptr<PcmFileSource> Share(std::shared_ptr<const UniqueFd> fd,
                                                std::string unproven = {});

    int64_t Read(int16_t* into, uint32_t frames) override;
    std::string Error() const override { return error_; }
    std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const override;
    bool ReadsFromAnyPosition() const override { return true; }
    int Handle() const override { return fd_; }
    SourceEnd End(uint64_t framesRead) const override;

private:
    PcmFileSource(int fd, std::shared_ptr<const UniqueFd> owner, uint32_t fallbackChannels);

    int fd_;
    std::shared_ptr<const UniqueFd> owner_; // null when the caller owns fd_
    uint64_t offset_ = 0;                   // of the next frame in the file
    std::string error_;
    std::string unproven_;
};
