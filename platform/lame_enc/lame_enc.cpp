// The BladeEnc-style stream interface over libmp3lame.
#include "lame_enc.h"

#include "LameSetup.h"
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <lame/lame.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// This layer's own version and release date; the engine reports its own.
constexpr uint8_t LayerMajor = 1;
constexpr uint8_t LayerMinor = 32;
constexpr uint8_t LayerDay = 15;
constexpr uint8_t LayerMonth = 12;
constexpr uint16_t LayerYear = 2026;

// The final LAME tag of the last stream this thread closed, for beWriteVBRHeader.
thread_local std::vector<uint8_t> closedStreamTag;

} // namespace

// One encoder instance with the state its calls share. The handle given to the caller is this
// object's address, owned from registration until StreamTable::Remove hands it back. channels is
// fixed at init because it converts sample counts into frames, and flushed changes once, from
// false to true.
struct be_stream {
    LameHandle lame;
    uint32_t channels = 2;
    bool writeTag = false;
    bool flushed = false;
};

namespace {

// Live handles: a stale or foreign handle is refused instead of dereferenced.
class StreamTable {
public:
    void Add(be_stream* stream)
    {
        const std::lock_guard lock(mutex_);
        streams_.insert(stream);
    }
    bool Contains(be_stream* stream)
    {
        const std::lock_guard lock(mutex_);
        return streams_.count(stream) != 0;
    }
    // Erasing under the lock decides who owns the stream: if two calls close the same handle, one
    // gets the pointer and the other null, so it is deleted once.
    std::unique_ptr<be_stream> Remove(be_stream* stream)
    {
        const std::lock_guard lock(mutex_);
        if (streams_.erase(stream) == 0)
            return nullptr;
        return std::unique_ptr<be_stream>(stream);
    }

private:
    std::mutex mutex_;
    std::unordered_set<be_stream*> streams_;
};

StreamTable& Streams()
{
    static StreamTable table;
    return table;
}

// Compares the pointer value only, without reading through it. Locking a mutex can throw, and the
// callers are C functions that no exception may leave, so a failure counts as an unknown handle.
be_stream* Lookup(HBE_STREAM handle) noexcept
{
    try {
        return handle && Streams().Contains(handle) ? handle : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Splits LAME's single return value into a status and a byte count. Zero bytes is a success, since
// LAME holds samples back until a frame is complete; -1 is its code for an output buffer that is
// too small. After a failure *written is 0, never a negative number turned unsigned.
BE_ERR EncodeResult(int bytes, uint32_t* written)
{
    if (bytes >= 0) {
        *written = uint32_t(bytes);
        return BE_ERR_SUCCESSFUL;
    }
    *written = 0;
    return bytes == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

} // namespace

extern "C" {

BE_ERR beVersion(BE_VERSION* version)
{
    if (!version)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Clearing the whole block also terminates zHomepage: the strncpy below copies at most 128 of
    // its 129 bytes, so the last one stays zero.
    std::memset(version, 0, sizeof *version);
    version->byDLLMajorVersion = LayerMajor;
    version->byDLLMinorVersion = LayerMinor;
    lame_version_t engine{};
    get_lame_version_numerical(&engine);
    version->byMajorVersion = uint8_t(engine.major);
    version->byMinorVersion = uint8_t(engine.minor);
    version->byAlphaLevel = uint8_t(engine.alpha);
    version->byBetaLevel = uint8_t(engine.beta);
    version->byDay = LayerDay;
    version->byMonth = LayerMonth;
    version->wYear = LayerYear;
    if (const char* url = get_lame_url())
        std::strncpy(version->zHomepage, url, sizeof version->zHomepage - 1);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream)
{
    if (!config || !samples || !bufferSize || !stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *stream = nullptr;
    if (config->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;
    try {
        auto created = std::make_unique<be_stream>();
        created->lame.reset(lame_init());
        if (!created->lame)
            return BE_ERR_NO_MORE_HANDLES;
        // Set before ConfigureLame, which takes the same count; the chunk size reported to the
        // caller follows from it too, 1152 samples in mono and 2304 otherwise.
        created->channels = EncoderChannels(config->LHV1);
        created->writeTag = config->LHV1.bWriteVBRHeader != 0;
        if (const BE_ERR rc = ConfigureLame(created->lame.get(), config->LHV1, created->channels))
            return rc;
        *samples = FrameSamples * created->channels;
        *bufferSize = OutputBufferSize;
        // Registering can throw, so the unique_ptr keeps ownership until it has succeeded.
        // Releasing first would leak the stream if the insertion failed.
        Streams().Add(created.get());
        *stream = created.release();
        return BE_ERR_SUCCESSFUL;
    } catch (...) {
        return BE_ERR_NO_MORE_HANDLES;
    }
}

BE_ERR beEncodeChunk(HBE_STREAM handle, uint32_t count, const int16_t* pcm, uint8_t* output,
                     uint32_t* written)
{
    be_stream* const stream = Lookup(handle);
    if (!stream || stream->flushed)
        return BE_ERR_INVALID_HANDLE;
    // The limit on count is what makes OutputBufferSize sufficient: 1152 samples per channel need
    // at most 1152 * 5 / 4 + 7200 = 8640 bytes. A count of 0 may come with a null pcm.
    if (!output || !written || (count > 0 && !pcm) || count > FrameSamples * stream->channels)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // count covers all channels while LAME wants samples per channel: 2304 in stereo becomes 1152.
    const int frames = int(count / stream->channels);
    return EncodeResult(
        EncodeFrames(stream->lame.get(), stream->channels, pcm, frames, output, int(OutputBufferSize)),
        written);
}

BE_ERR beDeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* written)
{
    be_stream* const stream = Lookup(handle);
    if (!stream || stream->flushed)
        return BE_ERR_INVALID_HANDLE;
    if (!output || !written)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Set before the flush, so even a failed one ends encoding and later calls get
    // BE_ERR_INVALID_HANDLE. The argument checks come earlier and leave the stream usable.
    stream->flushed = true;
    return EncodeResult(lame_encode_flush(stream->lame.get(), output, int(OutputBufferSize)),
                        written);
}

BE_ERR beCloseStream(HBE_STREAM handle)
{
    // Declared out here so that the encoder outlives the tag extraction below and is freed on
    // return.
    std::unique_ptr<be_stream> stream;
    try {
        stream = handle ? Streams().Remove(handle) : nullptr;
    } catch (...) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (!stream)
        return BE_ERR_INVALID_HANDLE;
    // Only a flushed stream knows its final figures; anything else leaves no tag.
    closedStreamTag.clear();
    if (stream->writeTag && stream->flushed) {
        std::array<uint8_t, 2880> frame{};
        const size_t size = lame_get_lametag_frame(stream->lame.get(), frame.data(), frame.size());
        try {
            // LAME returns 0 when there is no tag, and the size it needs when the buffer is too
            // small; neither leaves a frame worth keeping.
            if (size > 0 && size <= frame.size())
                closedStreamTag.assign(frame.begin(), frame.begin() + long(size));
        } catch (...) {
            closedStreamTag.clear(); // released all the same; only the header is lost
        }
    }
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beWriteVBRHeader(const char* path)
{
    if (!path)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const std::vector<uint8_t>& tag = closedStreamTag;
    // The tag is empty until this thread closes a flushed stream that asked for one. It is not
    // used up by a write, so it stays available until the next close on this thread.
    if (tag.size() < 4)
        return BE_ERR_INVALID_HANDLE;
    const UniqueFd file(::open(path, O_RDWR | O_CLOEXEC));
    if (!file.valid())
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Skip an ID3v2 block that someone may have put in front since.
    off_t offset = 0;
    std::array<uint8_t, 10> head{};
    if (!ReadAllAt(file.get(), head.data(), head.size(), 0))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        // The ID3v2 size is four bytes of seven bits each and leaves out the 10-byte header. Size
        // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is at 267.
        offset = 10 + (off_t(head[6] & 0x7F) << 21 | off_t(head[7] & 0x7F) << 14 |
                       off_t(head[8] & 0x7F) << 7 | off_t(head[9] & 0x7F));
    }
    // The placeholder frame the stream began with has the final tag's version,
    // bit rate and sample rate, hence its length (the mode byte may differ);
    // anything else is not the file this tag belongs to.
    std::array<uint8_t, 3> frameHeader{};
    if (!ReadAllAt(file.get(), frameHeader.data(), frameHeader.size(), offset) ||
        !std::equal(frameHeader.begin(), frameHeader.end(), tag.begin()))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    struct stat info{};
    // The tag has to fit inside the existing file, so the write replaces bytes and never extends
    // it. It comes after every check, which leaves a refused file untouched.
    if (::fstat(file.get(), &info) != 0 || info.st_size < offset + off_t(tag.size()))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (!WriteAllAt(file.get(), tag.data(), tag.size(), offset))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return BE_ERR_SUCCESSFUL;
}

} // extern "C"
