/*
 * Decodes WMA packets with FFmpeg and converts the frames to interleaved 16-bit PCM. After Create,
 * a caller sends a packet, calls Receive until it gives S_FALSE, and converts each frame before
 * the next Receive, because a single frame_ is reused for all of them. The resampler is built at
 * the first Convert and kept for as long as the frames' format stays the same.
 */
#include "AudioDecoder.h"

#include "WmvCore.h"

bool AudioDecoder::Supports(AVCodecID id) noexcept
{
    switch (id) {
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE:
        return true;
    default:
        return false;
    }
}

HRESULT AudioDecoder::Create(const AVStream& stream, std::unique_ptr<AudioDecoder>& out)
{
    // out is filled only at the very end, so every failure leaves it empty.
    out.reset();
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr || !Supports(codec->id))
        return E_FAIL;
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    decoder->codec_.reset(avcodec_alloc_context3(codec));
    decoder->frame_.reset(av_frame_alloc());
    if (!decoder->codec_ || !decoder->frame_)
        return E_OUTOFMEMORY;
    // The decoder refuses stream values it cannot decode (no channels, more
    // than it knows, no byte rate): the header is damaged, not the codec missing.
    int result = avcodec_parameters_to_context(decoder->codec_.get(), stream.codecpar);
    if (result < 0)
        return result == AVERROR(ENOMEM) ? E_OUTOFMEMORY : WMV_E_INVALID_DATA;
    // Tells the decoder the unit of the packets' timestamps.
    decoder->codec_->pkt_timebase = stream.time_base;
    decoder->codec_->thread_count = 1;
    result = avcodec_open2(decoder->codec_.get(), codec, nullptr);
    if (result < 0)
        return result == AVERROR(ENOMEM) ? E_OUTOFMEMORY : WMV_E_INVALID_DATA;
    out = std::move(decoder);
    return S_OK;
}

HRESULT AudioDecoder::Send(const AVPacket* packet)
{
    // FFmpeg also refuses a packet while decoded frames wait to be fetched, and that would come
    // out as invalid data here. Receive must therefore have returned S_FALSE before the next Send.
    const int result = avcodec_send_packet(codec_.get(), packet);
    if (result == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    // Passing over a damaged packet would hand on audio with a hole in it.
    return result < 0 ? WMV_E_INVALID_DATA : S_OK;
}

HRESULT AudioDecoder::Receive()
{
    // Goes round again when a frame holds no samples, so S_OK means there is something to convert.
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == AVERROR(ENOMEM))
            return E_OUTOFMEMORY;
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return S_FALSE;
        if (result < 0)
            return WMV_E_INVALID_DATA;
        if (frame_->nb_samples > 0)
            return S_OK;
    }
}

HRESULT AudioDecoder::PrepareResampler()
{
    // Format, rate and layout must all match the last setup; a change in any of them between
    // frames builds a new resampler.
    if (resampler_ && inFormat_ == frame_->format && inRate_ == frame_->sample_rate &&
        av_channel_layout_compare(&inLayout_, &frame_->ch_layout) == 0)
        return S_OK;
    // Dropped before the new one is made: after a failure below, the null resampler_ forces a full
    // setup on the next call.
    resampler_.reset();
    av_channel_layout_uninit(&inLayout_);
    SwrContext* context = nullptr;
    // Same layout and rate on both sides: only the sample format changes.
    if (swr_alloc_set_opts2(&context, &frame_->ch_layout, AV_SAMPLE_FMT_S16, frame_->sample_rate,
                            &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format),
                            frame_->sample_rate, 0, nullptr) < 0)
        return E_OUTOFMEMORY;
    resampler_.reset(context);
    if (swr_init(context) < 0) {
        resampler_.reset();
        return E_FAIL;
    }
    // A copy of its own is needed, since the next Receive overwrites the layout inside frame_.
    if (av_channel_layout_copy(&inLayout_, &frame_->ch_layout) < 0) {
        resampler_.reset();
        return E_OUTOFMEMORY;
    }
    inFormat_ = frame_->format;
    inRate_ = frame_->sample_rate;
    return S_OK;
}

HRESULT AudioDecoder::Convert(uint8_t* out)
{
    const HRESULT hr = PrepareResampler();
    if (Failed(hr))
        return hr;
    // Interleaved output needs one plane only, while extended_data has one per channel when the
    // decoder's format is planar.
    uint8_t* planes[1] = {out};
    const int converted =
        swr_convert(resampler_.get(), planes, frame_->nb_samples,
                    const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    // With equal rates no samples are held back, so the counts must agree. 2048 stereo samples
    // fill 8192 bytes of out.
    return converted == frame_->nb_samples ? S_OK : E_FAIL;
}
