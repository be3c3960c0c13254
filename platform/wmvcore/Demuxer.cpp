#include "Demuxer.h"

#include <cstdio>

#include "WmvCore.h"

namespace {
constexpr int ioBufferSize = 32 * 1024;
}

Demuxer::Demuxer(IStream* stream) : stream_(stream) {}

HRESULT Demuxer::open(IStream* stream, std::unique_ptr<Demuxer>& out)
{
    out.reset();
    if (stream == nullptr)
        return E_POINTER;
    const AVInputFormat* asf = av_find_input_format("asf");
    if (asf == nullptr)
        return WMV_E_UNSUPPORTED_CODEC;

    std::unique_ptr<Demuxer> demuxer(new Demuxer(stream));
    HRESULT hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (Failed(hr))
        return hr;

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer == nullptr)
        return E_OUTOFMEMORY;
    demuxer->io_.reset(avio_alloc_context(buffer, ioBufferSize, 0, demuxer.get(), &readCallback,
                                          nullptr, &seekCallback));
    if (!demuxer->io_) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }

    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
        return E_OUTOFMEMORY;
    format->pb = demuxer->io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context itself.
    const int result = avformat_open_input(&format, "", asf, nullptr);
    if (result < 0)
        return demuxer->fromAvError(result);
    demuxer->format_.reset(format);
    out = std::move(demuxer);
    return S_OK;
}

HRESULT Demuxer::readPacket(AVPacket* packet)
{
    av_packet_unref(packet);
    const int result = av_read_frame(format_.get(), packet);
    if (result == AVERROR_EOF)
        return Failed(streamError_) ? streamError_ : NS_E_NO_MORE_SAMPLES;
    if (result < 0)
        return fromAvError(result);
    return S_OK;
}

bool Demuxer::seek(int64_t microseconds)
{
    return av_seek_frame(format_.get(), -1, microseconds, AVSEEK_FLAG_BACKWARD) >= 0;
}

HRESULT Demuxer::fromAvError(int error) const noexcept
{
    if (Failed(streamError_))
        return streamError_;
    if (error == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF || error == AVERROR(EIO))
        return WMV_E_INVALID_DATA;
    return E_FAIL;
}

int Demuxer::readCallback(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<Demuxer*>(opaque);
    uint32_t read = 0;
    const HRESULT hr = self->stream_->Read(buffer, static_cast<uint32_t>(size), &read);
    if (Failed(hr)) {
        self->streamError_ = hr;
        return AVERROR(EIO);
    }
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

int64_t Demuxer::seekCallback(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<Demuxer*>(opaque);
    whence &= ~AVSEEK_FORCE;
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
    return static_cast<int64_t>(position);
}
