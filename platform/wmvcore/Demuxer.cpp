/*
 * Opens an ASF file from an IStream and hands out its packets through FFmpeg. Open first reads the
 * two top-level object headers itself, to learn where the data should end, then rewinds and lets
 * FFmpeg read the same stream through two callbacks. Failed reads are kept as HRESULTs in
 * streamError_, because FFmpeg can carry only its own error codes, and they take precedence when
 * an error is reported.
 */
#include "Demuxer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "WmvCore.h"

namespace {

constexpr int ioBufferSize = 32 * 1024;

// The first bytes of the container's header object and of its data object.
constexpr uint8_t headerObjectId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t dataObjectId[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Starts at the last byte, the most significant one, so the result does not depend on the host's
// byte order.
uint64_t littleEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Short reads are continued until count is reached. A successful read of 0 bytes is the end of the
// stream, and so a file cut short.
HRESULT readExactly(IStream& stream, uint8_t* buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t read = 0;
        const HRESULT hr = stream.Read(buffer + done, count - done, &read);
        if (Failed(hr))
            return hr;
        if (read == 0)
            return WMV_E_INVALID_DATA;
        done += read;
    }
    return S_OK;
}

} // namespace

// Finds where the data object ends, so that a cut file is told from a whole one.
HRESULT Demuxer::ReadLayout()
{
    // Each object starts with a 16-byte id and an 8-byte size, 24 bytes together.
    uint8_t object[24];
    HRESULT hr = readExactly(*stream_.get(), object, sizeof object);
    if (Failed(hr))
        return hr;
    if (std::memcmp(object, headerObjectId, 16) != 0)
        return WMV_E_INVALID_DATA;
    const uint64_t headerSize = littleEndian64(object + 16);
    // The upper bound keeps the size from turning negative as the signed seek offset below.
    if (headerSize < 30 || headerSize > static_cast<uint64_t>(INT64_MAX))
        return WMV_E_INVALID_DATA;
    // The header object starts at 0, so its size is also the position of the data object.
    hr = stream_->Seek(static_cast<int64_t>(headerSize), STREAM_SEEK_SET, nullptr);
    if (Failed(hr))
        return hr;
    hr = readExactly(*stream_.get(), object, sizeof object);
    if (Failed(hr))
        return hr;
    if (std::memcmp(object, dataObjectId, 16) != 0)
        return WMV_E_INVALID_DATA;
    // With a header of 5000 bytes and a data size of 100000, the file must reach 105000.
    const uint64_t dataSize = littleEndian64(object + 16);
    // A data size of 0 means a stream still being written: no end to check.
    expectedEnd_ = dataSize >= 50 ? headerSize + dataSize : 0;
    // FFmpeg reads the container from its first byte, so the stream has to be rewound.
    return stream_->Seek(0, STREAM_SEEK_SET, nullptr);
}

bool Demuxer::Truncated() const
{
    if (expectedEnd_ == 0)
        return false;
    STATSTG stat{};
    // A stream that cannot tell its size is not reported as cut.
    return Succeeded(stream_->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize < expectedEnd_;
}

Demuxer::Demuxer(IStream* stream) : stream_(stream) {}

HRESULT Demuxer::Open(IStream* stream, std::unique_ptr<Demuxer>& out)
{
    out.reset();
    if (stream == nullptr)
        return E_POINTER;
    // Naming the format keeps FFmpeg from probing for others.
    const AVInputFormat* asf = av_find_input_format("asf");
    if (asf == nullptr)
        return WMV_E_UNSUPPORTED_CODEC;

    // From here on the Demuxer owns what is made, so an early return releases it. The callbacks
    // keep its raw address, which stays valid when the unique_ptr is moved to out.
    std::unique_ptr<Demuxer> demuxer(new Demuxer(stream));
    HRESULT hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (Failed(hr))
        return hr;
    hr = demuxer->ReadLayout();
    if (Failed(hr))
        return hr;

    // FFmpeg may free or replace this buffer itself, so it must come from av_malloc.
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer == nullptr)
        return E_OUTOFMEMORY;
    // The 0 makes the context read-only. Once created it holds the buffer, and IoContextDeleter
    // releases both; only a failed allocation leaves the buffer to be freed here.
    demuxer->io_.reset(avio_alloc_context(buffer, ioBufferSize, 0, demuxer.get(), &ReadCallback,
                                          nullptr, &SeekCallback));
    if (!demuxer->io_) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }

    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return E_OUTOFMEMORY;
    format->pb = demuxer->io_.get();
    // Keeps FFmpeg from closing pb along with the format context; io_ owns it.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context itself.
    const int result = avformat_open_input(&format, "", asf, nullptr);
    if (result < 0)
        return demuxer->FromAvError(result);
    // Ownership is taken only after success, since a failed open has already freed the context.
    demuxer->format_.reset(format);
    // The demuxer accepts a header that the file cuts short; we do not.
    if (format->pb->eof_reached || Failed(demuxer->streamError_))
        return Failed(demuxer->streamError_) ? demuxer->streamError_ : WMV_E_INVALID_DATA;
    // Every ASF file describes at least one stream; none means a damaged header.
    if (format->nb_streams == 0)
        return WMV_E_INVALID_DATA;
    out = std::move(demuxer);
    return S_OK;
}

HRESULT Demuxer::ReadPacket(AVPacket* packet)
{
    av_packet_unref(packet);
    const int result = av_read_frame(format_.get(), packet);
    // The end of the file can also be what FFmpeg makes of a failed read, so the kept error is
    // checked first.
    if (result == AVERROR_EOF)
        return Failed(streamError_) ? streamError_ : NS_E_NO_MORE_SAMPLES;
    if (result < 0)
        return FromAvError(result);
    return S_OK;
}

HRESULT Demuxer::FromAvError(int error) const noexcept
{
    // streamError_ is never reset: after one failed read, later errors report that same HRESULT.
    if (Failed(streamError_))
        return streamError_;
    if (error == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    // Our stream's own failures are kept above; the demuxer's other refusals
    // (an unknown stream type gives a bare -1) are about the file's content.
    return WMV_E_INVALID_DATA;
}

int Demuxer::ReadCallback(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<Demuxer*>(opaque);
    uint32_t read = 0;
    const HRESULT hr = self->stream_->Read(buffer, static_cast<uint32_t>(size), &read);
    if (Failed(hr)) {
        self->streamError_ = hr;
        return AVERROR(EIO);
    }
    // FFmpeg expects AVERROR_EOF rather than 0 at the end.
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

int64_t Demuxer::SeekCallback(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<Demuxer*>(opaque);
    // The force flag may be combined with any origin and would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size only; the position must not move.
    if (whence == AVSEEK_SIZE) {
        STATSTG stat{};
        if (Failed(self->stream_->Stat(&stat, STATFLAG_NONAME)))
            return -1;
        return static_cast<int64_t>(stat.cbSize);
    }
    uint32_t origin = STREAM_SEEK_SET;
    if (whence == SEEK_CUR)
        origin = STREAM_SEEK_CUR;
    else if (whence == SEEK_END)
        origin = STREAM_SEEK_END;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    uint64_t position = 0;
    const HRESULT hr = self->stream_->Seek(offset, origin, &position);
    if (Failed(hr))
        return AVERROR(EIO);
    // FFmpeg wants the new absolute position, whichever origin was used.
    return static_cast<int64_t>(position);
}
