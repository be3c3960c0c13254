#pragma once

#include <memory>

#include "FfmpegPtr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

// The ASF container read through an IStream, from its first byte.
class Demuxer {
public:
    // Only the ASF demuxer is tried. out is empty after a failure.
    static HRESULT Open(IStream* stream, std::unique_ptr<Demuxer>& out);

    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() = default;

    AVFormatContext* Context() const noexcept { return format_.get(); }

    // The next packet of any stream: S_OK, NS_E_NO_MORE_SAMPLES at the end,
    // or a failure. The packet is unreferenced first.
    HRESULT ReadPacket(AVPacket* packet);

    // The file ends before the data its header announces.
    bool Truncated() const;

private:
    explicit Demuxer(IStream* stream);
    HRESULT FromAvError(int error) const noexcept;
    HRESULT ReadLayout();

    static int ReadCallback(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence);

    // Declared in release order: the container before its I/O, the I/O
    // before the stream.
    ComPtr<IStream> stream_;
    HRESULT streamError_ = S_OK;
    uint64_t expectedEnd_ = 0; // 0 when the header gives no data size
    IoContextPtr io_;
    FormatContextPtr format_;
};
