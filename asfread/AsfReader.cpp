/*
 * Drives a Windows Media sync reader over a local file and hands its samples to a callback. Open
 * creates the sync reader if none is held, gives it an AsfFileStream and notes the stream numbers.
 * SetParams only stores choices; ReadSamples applies them to the sync reader before it starts
 * fetching. A successful Close drops the sync reader, after which reads and queries give
 * E_UNEXPECTED until another Open.
 */
#include "AsfReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool startsWithHttp(const char* path)
{
    // ASCII letters never occur inside a multi-byte UTF-8 sequence, so a
    // byte-wise comparison is safe.
    static constexpr char http[] = "http";
    for (int i = 0; i < 4; ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // A path shorter than the prefix fails here on its terminator, so nothing behind it is
        // read: "ht" stops at i = 2.
        if (c != http[i])
            return false;
    }
    return true;
}

// The sync reader counts time in units of 100 ns, so 1500 ms become 15,000,000.
constexpr uint64_t unitsPerMillisecond = 10000;

} // namespace

AsfReader::~AsfReader()
{
    // The sync reader was given the stream's pointer in Open, so it goes first, while the stream
    // is still held here.
    syncReader_.reset();
    fileStream_.reset();
}

HRESULT AsfReader::Open(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return E_INVALIDARG;
    if (startsWithHttp(path))
        return E_INVALIDARG; // local files only
    // A sync reader that is still held is used again, also after an Open that failed further down.
    if (!syncReader_) {
        const HRESULT hr = factory_(nullptr, 0, syncReader_.put());
        if (Failed(hr))
            return hr;
    }
    AsfFileStream* stream = new (std::nothrow) AsfFileStream;
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    // attach takes over the reference the new object starts with; counting another would keep the
    // stream from ever being freed. A stream from an earlier Open loses this object's reference
    // here.
    fileStream_ = ComPtr<AsfFileStream>::attach(stream);
    HRESULT hr = fileStream_->OpenFile(path);
    if (Failed(hr))
        return hr;
    hr = syncReader_->OpenStream(fileStream_.get());
    if (Failed(hr))
        return hr;
    ComPtr<IWMProfile> profile;
    hr = syncReader_->QueryInterface(IID_IWMProfile, profile.putVoid());
    if (Failed(hr))
        return hr;
    return EnumerateStreams(*profile.get());
}

HRESULT AsfReader::EnumerateStreams(IWMProfile& profile)
{
    uint32_t count = 0;
    HRESULT hr = profile.GetStreamCount(&count);
    if (Failed(hr))
        return hr;
    // 0 means that the file has no stream of that kind, which ReadSamples tests; ASF stream
    // numbers start at 1.
    audioStream_ = 0;
    videoStream_ = 0;
    for (uint32_t index = 0; index < count; ++index) {
        ComPtr<IWMStreamConfig> config;
        hr = profile.GetStream(index, config.put());
        if (Failed(hr))
            return hr;
        // The index only walks the profile. The sync reader's calls want the stream's own number,
        // which need not follow from the index.
        uint16_t number = 0;
        hr = config->GetStreamNumber(&number);
        if (Failed(hr))
            return hr;
        GUID type{};
        hr = config->GetStreamType(&type);
        if (Failed(hr))
            return hr;
        // Several streams of a kind: the last one wins.
        if (type == WMMEDIATYPE_Audio)
            audioStream_ = number;
        else if (type == WMMEDIATYPE_Video)
            videoStream_ = number;
    }
    return S_OK;
}

HRESULT AsfReader::Close()
{
    if (!syncReader_)
        return S_OK;
    const HRESULT hr = syncReader_->Close();
    if (Failed(hr))
        return hr; // kept: a later Close or the destruction releases it
    // fileStream_ is left alone, so this object keeps the file stream until another Open replaces
    // it or the destructor runs.
    syncReader_.reset();
    return hr;
}

HRESULT AsfReader::SetParams(uint32_t start, uint32_t end, int32_t compressed, int32_t audioOn,
                             int32_t videoOn, int32_t byFrame)
{
    // An end of 0 means no upper limit. The test also keeps rangeEnd_ - rangeStart_ from wrapping
    // below zero in ReadSamples: 5000 to 5000 is refused, while 5000 to 0 reads from 5000 onwards.
    if (end != 0 && end <= start)
        return E_INVALIDARG;
    // The members are 64 bits wide so that the conversion to 100 ns units cannot overflow: the
    // largest start, 4,294,967,295 ms, becomes 42,949,672,950,000.
    rangeStart_ = start;
    rangeEnd_ = end;
    readCompressed_ = compressed != 0;
    audioSelected_ = audioOn != 0;
    videoSelected_ = videoOn != 0;
    rangeByFrame_ = byFrame != 0;
    return S_OK;
}

// Sets whether a stream is read and whether its samples arrive compressed or decoded. ReadSamples
// calls it for unselected streams too, so that a choice made for an earlier read is undone.
HRESULT AsfReader::SelectStream(uint16_t number, bool selected)
{
    const uint16_t numbers[1] = {number};
    const WMT_STREAM_SELECTION selections[1] = {selected ? WMT_ON : WMT_OFF};
    HRESULT hr = syncReader_->SetStreamsSelected(1, numbers, selections);
    if (Failed(hr))
        return hr;
    return syncReader_->SetReadStreamSamples(number, readCompressed_ ? 1 : 0);
}

HRESULT AsfReader::ReadSamples(asfread_SampleCallback callback)
{
    if (!syncReader_)
        return E_UNEXPECTED;
    if (callback == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (audioStream_ != 0) {
        hr = SelectStream(audioStream_, audioSelected_);
        if (Failed(hr))
            return hr;
    }
    bool frameRange = false;
    if (videoStream_ != 0) {
        hr = SelectStream(videoStream_, videoSelected_);
        if (Failed(hr))
            return hr;
        if (rangeByFrame_) {
            // The sync reader takes a count, not an end, and 0 stands for everything up to the end
            // of the file. Frames 100 to 250 become 150 frames from 100.
            const int64_t frames = rangeEnd_ == 0 ? 0 : static_cast<int64_t>(rangeEnd_ - rangeStart_);
            hr = syncReader_->SetRangeByFrame(videoStream_, rangeStart_, frames);
            if (Failed(hr))
                return hr;
            // Keeps the time range below from replacing the frame range just set.
            frameRange = true;
        }
    }
    if (!frameRange) {
        // Without a video stream, frame numbers are taken as milliseconds.
        const int64_t duration =
            rangeEnd_ == 0 ? 0 : static_cast<int64_t>((rangeEnd_ - rangeStart_) * unitsPerMillisecond);
        // With 1000 and 3000 stored, the start is 10,000,000 and the duration 20,000,000: two
        // seconds, beginning at the first.
        hr = syncReader_->SetRange(rangeStart_ * unitsPerMillisecond, duration);
        if (Failed(hr))
            return hr;
    }

    for (;;) {
        // Declared inside the loop so that each buffer is released after its callback and before
        // the next fetch.
        ComPtr<INSSBuffer> sample;
        uint64_t time = 0;
        uint64_t duration = 0;
        uint32_t flags = 0;
        uint32_t output = 0;
        uint16_t stream = 0;
        // Stream number 0 asks for the next sample of any selected stream.
        hr = syncReader_->GetNextSample(0, sample.put(), &time, &duration, &flags, &output,
                                        &stream);
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (Succeeded(hr) && sample) {
            // Kept apart from hr: a buffer that cannot give its bytes is passed on as null and 0,
            // and the loop continues, since only a failed fetch ends it.
            const HRESULT got = sample->GetBufferAndLength(&data, &length);
            if (Failed(got)) {
                data = nullptr;
                length = 0;
            }
        }
        // Called before hr is tested, so the fetch that ends the read reaches the callback as
        // well. Testing hr first would lose that last call.
        if (callback(data, length) == 1)
            return hr;
        if (Failed(hr))
            break;
    }
    // The loop is left only on a failed fetch, and the end of the file arrives as one too; it
    // alone is turned into success.
    return hr == NS_E_NO_MORE_SAMPLES ? S_OK : hr;
}

HRESULT AsfReader::GetOutputParams(void* destination, uint32_t* length)
{
    if (!syncReader_)
        return E_UNEXPECTED;
    if (length == nullptr)
        return E_POINTER;
    uint32_t outputs = 0;
    HRESULT hr = syncReader_->GetOutputCount(&outputs);
    if (Failed(hr))
        return hr;
    if (outputs == 0)
        return E_FAIL; // nothing to describe
    ComPtr<IWMOutputMediaProps> props;
    hr = syncReader_->GetOutputProps(outputs - 1, props.put());
    if (Failed(hr))
        return hr;
    uint32_t size = 0;
    // With a null record the call only reports the size needed; the second call below fills the
    // buffer.
    hr = props->GetMediaType(nullptr, &size);
    if (Failed(hr))
        return hr;
    // A smaller buffer could not hold the record whose fields are read below.
    if (size < sizeof(WM_MEDIA_TYPE))
        return E_FAIL;
    // Zero-filled and aligned for the record at its start.
    const size_t words = (size + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    // The word count is rounded up so that the tail fits: 110 bytes give (110 + 7) / 8 = 14 words,
    // or 112 bytes.
    std::unique_ptr<uint64_t[]> buffer(new (std::nothrow) uint64_t[words]());
    if (!buffer)
        return E_OUTOFMEMORY;
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.get());
    hr = props->GetMediaType(type, &size);
    if (Failed(hr))
        return hr;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(buffer.get()) + size;
    // The format block lies in the same buffer as the record and may end exactly at its end: in
    // 110 bytes, a block of 18 passes at offset 92 and is refused at 93.
    if (type->cbFormat > 0 &&
        (type->pbFormat == nullptr || type->pbFormat < reinterpret_cast<uint8_t*>(buffer.get()) ||
         type->pbFormat + type->cbFormat > end))
        return E_FAIL; // a block outside the buffer is not ours to read
    // *length is the caller's room here and is overwritten with the full size only afterwards.
    // Room for 16 and a block of 18 copies 16 and reports 18, which tells the caller that the copy
    // was cut.
    if (destination != nullptr && type->cbFormat > 0)
        std::memcpy(destination, type->pbFormat, std::min(*length, type->cbFormat));
    *length = type->cbFormat;
    return S_OK;
}

// Unlike in GetOutputParams, *length is output only and does not limit the copy, so a caller
// learns the size first by passing a null destination.
HRESULT AsfReader::GetHeaderAttr(const char16_t* name, void* destination, uint16_t* length)
{
    if (!syncReader_)
        return E_UNEXPECTED;
    if (name == nullptr || length == nullptr)
        return E_POINTER;
    ComPtr<IWMHeaderInfo> header;
    HRESULT hr = syncReader_->QueryInterface(IID_IWMHeaderInfo, header.putVoid());
    if (Failed(hr))
        return hr;
    uint16_t streamNumber = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    uint16_t size = 0;
    // Stream number 0 addresses the attributes of the file as a whole. The null value makes this a
    // query for the size.
    hr = header->GetAttributeByName(&streamNumber, name, &type, nullptr, &size);
    if (Failed(hr))
        return hr;
    std::unique_ptr<uint8_t[]> value(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!value)
        return E_OUTOFMEMORY;
    hr = header->GetAttributeByName(&streamNumber, name, &type, value.get(), &size);
    if (Failed(hr))
        return hr;
    *length = size;
    // A null destination only asks for the size.
    if (destination != nullptr && size > 0)
        std::memcpy(destination, value.get(), size);
    return S_OK;
}
