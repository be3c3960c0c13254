/*
 * Describes a stream as a Windows Media type and serves it through COM. ForStream fills a fixed
 * header and a separate format block: a PCM or compressed wave format for audio, a video info
 * header for video, nothing for other streams. GetMediaType later joins the two in the caller's
 * buffer; the object itself does not change after it is built.
 */
#include "MediaProps.h"

#include <algorithm>
#include <cstring>

#include "FfmpegPtr.h"

namespace {

// The FourCC subtypes share the base GUID of the PCM subtype.
GUID subtypeForTag(uint32_t tag)
{
    // Only the first field differs: tag 0x161 gives the PCM GUID with Data1 set to 0x161.
    GUID subtype = WMMEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

// Appends the record's memory as it stands, so T must be a plain structure without pointers to
// data of its own.
template <typename T>
void appendRecord(std::vector<uint8_t>& out, const T& record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

ComPtr<MediaProps> MediaProps::ForStream(const AVStream& stream, bool decoded)
{
    auto props = ComPtr<MediaProps>::attach(new MediaProps);
    WM_MEDIA_TYPE& type = props->header_;
    const AVCodecParameters& codec = *stream.codecpar;

    if (codec.codec_type == AVMEDIA_TYPE_AUDIO) {
        const auto channels = static_cast<uint16_t>(codec.ch_layout.nb_channels);
        const auto rate = static_cast<uint32_t>(codec.sample_rate);
        WAVEFORMATEX wave{};
        type.majortype = WMMEDIATYPE_Audio;
        type.formattype = WMFORMAT_WaveFormatEx;
        if (decoded) {
            wave.wFormatTag = WAVE_FORMAT_PCM;
            wave.nChannels = channels;
            wave.nSamplesPerSec = rate;
            // Two bytes for each channel: stereo at 44100 Hz gives a block of 4 bytes and 176400
            // bytes per second.
            wave.nBlockAlign = static_cast<uint16_t>(channels * 2);
            wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
            wave.wBitsPerSample = 16;
            type.subtype = WMMEDIASUBTYPE_PCM;
            type.bFixedSizeSamples = 1;
            type.lSampleSize = wave.nBlockAlign;
            appendRecord(props->format_, wave);
        } else {
            // cbSize has 16 bits. The clamped count is used both there and for the copy below, so
            // the two agree; a negative size counts as none.
            const int extra = std::clamp(codec.extradata_size, 0, 0xFFFF);
            wave.wFormatTag = static_cast<uint16_t>(codec.codec_tag);
            wave.nChannels = channels;
            wave.nSamplesPerSec = rate;
            // Bits to bytes: 128000 bits per second become 16000.
            wave.nAvgBytesPerSec = static_cast<uint32_t>(codec.bit_rate / 8);
            wave.nBlockAlign = static_cast<uint16_t>(codec.block_align);
            wave.wBitsPerSample = static_cast<uint16_t>(codec.bits_per_coded_sample);
            wave.cbSize = static_cast<uint16_t>(extra);
            type.subtype = subtypeForTag(codec.codec_tag);
            appendRecord(props->format_, wave);
            // The codec's extra bytes must follow the wave header directly, where a reader looks
            // for cbSize bytes.
            props->format_.insert(props->format_.end(), codec.extradata, codec.extradata + extra);
        }
    } else if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
        // Video is handed on as the container's frames: the block describes them.
        VIDEOINFOHEADER video{};
        video.rcSource = {0, 0, codec.width, codec.height};
        video.rcTarget = video.rcSource;
        video.dwBitRate = static_cast<uint32_t>(codec.bit_rate);
        // An unknown frame rate leaves the time per frame at 0 and avoids a division by zero. In
        // 100 ns units, 25/1 gives 400000 and 30000/1001 gives 333667.
        if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
            video.AvgTimePerFrame =
                av_rescale(10000000, stream.avg_frame_rate.den, stream.avg_frame_rate.num);
        video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        video.bmiHeader.biWidth = codec.width;
        video.bmiHeader.biHeight = codec.height;
        video.bmiHeader.biPlanes = 1;
        video.bmiHeader.biBitCount = static_cast<uint16_t>(codec.bits_per_coded_sample);
        video.bmiHeader.biCompression = codec.codec_tag;
        type.majortype = WMMEDIATYPE_Video;
        type.subtype = subtypeForTag(codec.codec_tag);
        type.bTemporalCompression = 1;
        type.formattype = WMFORMAT_VideoInfo;
        appendRecord(props->format_, video);
    } else {
        // Other streams get a major type only; their format block stays empty.
        type.majortype = WMMEDIATYPE_Other;
    }
    // Taken last, when the block is complete. pbFormat stays null in header_, because the block's
    // address is known only once a caller supplies a buffer.
    type.cbFormat = static_cast<uint32_t>(props->format_.size());
    return props;
}

HRESULT MediaProps::QueryInterface(const IID& iid, void** object)
{
    // All three ids are answered with the same interface pointer.
    const bool served = iid == IID_IUnknown || iid == IID_IWMMediaProps || iid == IID_IWMOutputMediaProps;
    return ProvideInterface(served ? static_cast<IWMOutputMediaProps*>(this) : nullptr, object);
}

uint32_t MediaProps::AddRef()
{
    return refs_.increment();
}

uint32_t MediaProps::Release()
{
    return refs_.release(this);
}

HRESULT MediaProps::GetType(GUID* type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = header_.majortype;
    return S_OK;
}

// Meant to be called twice: with a null type to learn the size, then with a buffer of at least
// that size. On success size holds the bytes used.
HRESULT MediaProps::GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size)
{
    if (size == nullptr)
        return E_POINTER;
    const auto needed = static_cast<uint32_t>(sizeof(WM_MEDIA_TYPE) + format_.size());
    if (type == nullptr) {
        *size = needed;
        return S_OK;
    }
    // A buffer that is too small is left untouched; only the needed size is written.
    if (*size < needed) {
        *size = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    *type = header_;
    // The format block goes right behind the structure, inside the same caller's buffer.
    auto* block = reinterpret_cast<uint8_t*>(type) + sizeof(WM_MEDIA_TYPE);
    if (!format_.empty())
        std::memcpy(block, format_.data(), format_.size());
    // Points into the caller's buffer, so a byte copy of that buffer would still refer to the
    // first one.
    type->pbFormat = block;
    *size = needed;
    return S_OK;
}
