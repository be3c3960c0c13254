#pragma once

#include <memory>

#include "FfmpegPtr.h"
#include "platform/com/HResult.h"

// One WMA-family decoder whose frames come out as interleaved signed 16-bit
// PCM at the stream's own rate and channel count.
class AudioDecoder {
public:
    static bool Supports(AVCodecID id) noexcept;
    static HRESULT Create(const AVStream& stream, std::unique_ptr<AudioDecoder>& out);

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;
    ~AudioDecoder() { av_channel_layout_uninit(&inLayout_); }

    // A null packet starts the drain. WMV_E_INVALID_DATA for a damaged packet.
    HRESULT Send(const AVPacket* packet);
    // S_OK with a frame ready, S_FALSE when the decoder needs input or is
    // empty, WMV_E_INVALID_DATA when it could not make a frame.
    HRESULT Receive();

    int Samples() const noexcept { return frame_->nb_samples; }
    int Channels() const noexcept { return frame_->ch_layout.nb_channels; }
    int Rate() const noexcept { return codec_->sample_rate; }
    int FrameRate() const noexcept { return frame_->sample_rate; }
    // Writes Samples() * Channels() 16-bit values into out.
    HRESULT Convert(uint8_t* out);

private:
    AudioDecoder() = default;
    HRESULT PrepareResampler();

    CodecContextPtr codec_;
    FramePtr frame_;
    ResamplerPtr resampler_;
    // What the resampler was set up for.
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
};
