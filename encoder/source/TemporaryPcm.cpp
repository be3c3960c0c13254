/*
 * Creates the nameless temporary file that PCM is appended to, and writes its WAV header once the
 * sizes are known.
 */
#include "TemporaryPcm.h"

#include "platform/io/WholeIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t WavHeaderSize = 44;

uint32_t SaturateU32(uint64_t value)
{
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value < max ? value : max);
}

void PutLE(uint8_t* at, uint32_t value, int bytes)
{
    // Low byte first whatever the host's order: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir && *dir) ? dir : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

UniqueFd CreateTemporaryPcm()
{
    std::string name = TemporaryFolder() + "zotaXXXXXX";
    // mkostemp puts the name it chose into the buffer in place, and the unlink below needs that
    // name.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return fd;
    ::unlink(name.c_str());
    // Room for the header; written for real once the sizes are known.
    const std::array<uint8_t, WavHeaderSize> room{};
    if (WriteAll(fd.get(), room.data(), room.size()) != room.size()) {
        // Closing may change errno, so the cause of the failed write is kept for the caller.
        const int error = errno;
        fd.close();
        errno = error;
    }
    return fd;
}

bool WritePcmHeader(int fd, uint16_t channels, uint32_t rate, uint16_t bits, uint64_t dataBytes)
{
    std::array<uint8_t, WavHeaderSize> h{};
    channels = channels ? channels : 2;
    bits = bits ? bits : 16;
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t data = SaturateU32(dataBytes);
    std::memcpy(&h[0], "RIFF", 4);
    // The size leaves out the 8 bytes of the tag and of this field, hence 44 - 8 = 36. It is added
    // in 64 bits, so that a saturated data size stays at the maximum instead of wrapping round to
    // 35.
    PutLE(&h[4], SaturateU32(uint64_t(data) + 36), 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLE(&h[16], 16, 4);
    PutLE(&h[20], 1, 2); // PCM
    PutLE(&h[22], channels, 2);
    PutLE(&h[24], rate, 4);
    PutLE(&h[28], rate * blockAlign, 4);
    PutLE(&h[32], blockAlign, 2);
    PutLE(&h[34], bits, 2);
    std::memcpy(&h[36], "data", 4);
    PutLE(&h[40], data, 4);
    return WriteAllAt(fd, h.data(), h.size(), 0);
}

std::string TemporaryWriteFailure(int error)
{
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave the buffer unused.
    return "cannot write a temporary file in " + TemporaryFolder() + ": " +
           ::strerror_r(error, buffer, sizeof buffer);
}
