/*
 * Serves 16-bit samples by positioned reads, so several sources can share one descriptor without
 * moving each other's place. The constructor takes the layout from the header and the file's size;
 * Read then advances offset_ by whole frames, and End sets the frames delivered beside that first
 * length. Borrow leaves the descriptor to the caller, while Own goes through Share to hold it by
 * reference count, and OpenAt hands descriptor and owner on to its pieces.
 */
#include "PcmFileSource.h"

#include "platform/io/WholeIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t WavHeaderSize = 44;

uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads until length bytes or the end; -1 on failure, with errno set.
ssize_t ReadAt(int fd, void* data, size_t length, uint64_t offset)
{
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    // A short count need not mean the end of the file, so reading goes on until pread gives 0.
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

PcmFileSource::PcmFileSource(int fd, std::shared_ptr<const UniqueFd> owner,
                             uint32_t fallbackChannels)
    : fd_(fd), owner_(std::move(owner)), offset_(WavHeaderSize)
{
    uint8_t header[WavHeaderSize];
    layout_.channels = fallbackChannels;
    // Format tag 1 (PCM) is at byte 20, channels at 22, rate at 24, bits at 34. When a test fails
    // the fallback channels stay, and the samples are still taken to start at byte 44.
    if (ReadAllAt(fd, header, sizeof header, 0) && std::memcmp(header, "RIFF", 4) == 0 &&
        std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && ReadLE16(header + 20) == 1 &&
        ReadLE16(header + 34) == 16 && ReadLE16(header + 22) > 0) {
        layout_.channels = ReadLE16(header + 22);
        layout_.sampleRate = ReadLE32(header + 24);
    }
    struct stat info{};
    // A failed fstat counts as size 0 and gives no frames. A stereo file of 1047 bytes has 1003
    // after the header: 250 frames of 4 bytes, with 3 left out.
    const uint64_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
    // Whole frames only: a torn last frame is no sign of a short input.
    layout_.frames = size > WavHeaderSize ? (size - WavHeaderSize) / (layout_.channels * 2) : 0;
}

std::unique_ptr<PcmFileSource> PcmFileSource::Borrow(int fd, uint32_t fallbackChannels)
{
    return std::unique_ptr<PcmFileSource>(new PcmFileSource(fd, nullptr, fallbackChannels));
}

std::unique_ptr<PcmFileSource> PcmFileSource::Own(UniqueFd fd, std::string unproven)
{
    return Share(std::make_shared<const UniqueFd>(std::move(fd)), std::move(unproven));
}

std::unique_ptr<PcmFileSource> PcmFileSource::Share(std::shared_ptr<const UniqueFd> fd,
                                                    std::string unproven)
{
    // Taken before the move below empties fd.
    const int raw = fd->get();
    std::unique_ptr<PcmFileSource> source(new PcmFileSource(raw, std::move(fd), 2));
    source->unproven_ = std::move(unproven);
    return source;
}

SourceEnd PcmFileSource::End(uint64_t framesRead) const
{
    // The length is what the file held when it was opened: a file that
    // shrinks while it is read is cut.
    SourceEnd end;
    end.declared.push_back({DeclaredLength::Unit::Frames, layout_.frames, framesRead, "its header"});
    end.unprovable = unproven_;
    return end;
}

int64_t PcmFileSource::Read(int16_t* into, uint32_t frames)
{
    const size_t frameBytes = size_t(layout_.channels) * 2;
    const ssize_t got = ReadAt(fd_, into, size_t(frames) * frameBytes, offset_);
    if (got < 0) {
        error_ = std::strerror(errno);
        return ReadFailure;
    }
    // Ten bytes of stereo make 2 frames and move offset_ by 8, so it stays on a frame boundary.
    const size_t whole = size_t(got) / frameBytes;
    offset_ += whole * frameBytes;
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < whole * layout_.channels; ++i)
            into[i] = int16_t(uint16_t(into[i]) >> 8 | uint16_t(into[i]) << 8);
    }
    return int64_t(whole);
}

std::unique_ptr<AudioSource> PcmFileSource::OpenAt(uint64_t firstFrame) const
{
    std::unique_ptr<PcmFileSource> piece(new PcmFileSource(fd_, owner_, layout_.channels));
    // The constructor has just measured the file again; the parent's layout replaces that, so all
    // pieces agree on one length.
    piece->layout_ = layout_;
    piece->unproven_ = unproven_;
    // Frame 100 of a stereo file starts at 44 + 100 * 4 = 444.
    piece->offset_ = WavHeaderSize + firstFrame * layout_.channels * 2;
    return piece;
}
