// The MP3 decoded with libmpg123, counting what it delivers.
#include "DecodedMp3.h"

#include "platform/io/UniqueFd.h"

#include <mpg123.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct Mpg123Delete {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Delete>;

// Older releases want the library set up once before the first handle.
void SetUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

DecodedMp3 Failed(std::string error, double seconds = 0)
{
    DecodedMp3 decoded;
    decoded.error = std::move(error);
    decoded.errorSeconds = seconds;
    return decoded;
}

} // namespace

DecodedMp3 DecodeMp3(const std::string& path)
{
    SetUpOnce();
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid())
        return Failed(std::string("cannot open it: ") + std::strerror(errno));
    int code = MPG123_OK;
    const Mpg123Handle decoder(mpg123_new(nullptr, &code));
    if (!decoder)
        return Failed(std::string("the decoder cannot start: ") + mpg123_plain_strerror(code));
    // Gapless: the LAME header frame's delay and padding are cut off, so the
    // count is the source's. No resync: a frame that does not follow its
    // predecessor is damage, not something to skip. No second stream: an MP3
    // of ours holds one.
    mpg123_param(decoder.get(), MPG123_FLAGS,
                 MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_RESYNC | MPG123_NO_FRANKENSTEIN, 0);
    if (mpg123_open_fd(decoder.get(), file.get()) != MPG123_OK)
        return Failed(mpg123_strerror(decoder.get()));
    DecodedMp3 decoded;
    int encoding = 0;
    uint64_t bytes = 0;
    size_t sampleBytes = 2;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        code = mpg123_decode_frame(decoder.get(), &frameNumber, &audio, &size);
        if (code == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            mpg123_getformat(decoder.get(), &rate, &channels, &encoding);
            if (decoded.rate && (rate != decoded.rate || channels != decoded.channels)) {
                const uint64_t perSecond = uint64_t(decoded.rate) * uint64_t(decoded.channels) * sampleBytes;
                return Failed("the stream changes its format", perSecond ? double(bytes) / double(perSecond) : 0);
            }
            decoded.rate = rate;
            decoded.channels = channels;
            sampleBytes = size_t(mpg123_encsize(encoding));
        }
        if (code == MPG123_OK || code == MPG123_NEW_FORMAT) {
            bytes += size;
            continue;
        }
        if (code == MPG123_DONE)
            break;
        const uint64_t perSecond = uint64_t(decoded.rate) * uint64_t(decoded.channels) * sampleBytes;
        return Failed(mpg123_strerror(decoder.get()), perSecond ? double(bytes) / double(perSecond) : 0);
    }
    if (decoded.channels <= 0 || sampleBytes == 0)
        return Failed("it holds no MPEG audio frame");
    decoded.frames = bytes / (uint64_t(decoded.channels) * sampleBytes);
    return decoded;
}
