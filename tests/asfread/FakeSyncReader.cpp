/*
 * Answers the sync reader, profile and header interfaces from fields that a test fills in, and
 * notes the calls made to it. Streams and output counts come from the stream list, samples from a
 * queue, and failures from the result fields. The sample, config and props objects it hands out
 * hold their own data and their own reference counts, so they stay valid when the script changes
 * or the reader is gone. Samples also keep a global count of those still alive, which shows a
 * missing Release.
 */
#include "FakeSyncReader.h"

#include <cstring>
#include <string_view>

// Static because a sample has no pointer to its reader and may outlive it.
std::atomic<int> FakeSyncReader::liveSamples{0};

namespace {

// GetBufferAndLength is the one way to the bytes. The other buffer calls fail with E_NOTIMPL, so
// an engine that took another route would show it.
class FakeSample final : public INSSBuffer {
public:
    explicit FakeSample(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
    {
        ++FakeSyncReader::liveSamples;
    }
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override
    {
        // The destructor is private and RefCount is a friend, so deletion is left to the count.
        return refs_.release(this);
    }
    HRESULT GetLength(uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetLength(uint32_t) override { return E_NOTIMPL; }
    HRESULT GetMaxLength(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetBuffer(uint8_t**) override { return E_NOTIMPL; }
    // The pointer leads into the sample's own bytes and is good only while a reference to the
    // sample is held.
    HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) override
    {
        *buffer = bytes_.data();
        *length = static_cast<uint32_t>(bytes_.size());
        return S_OK;
    }

private:
    friend class ::RefCount;
    // Pairs with the increment in the constructor. A sample that is never released keeps the count
    // above zero.
    ~FakeSample() { --FakeSyncReader::liveSamples; }
    RefCount refs_;
    std::vector<uint8_t> bytes_;
};

class FakeConfig final : public IWMStreamConfig {
public:
    explicit FakeConfig(const FakeSyncReader::Stream& stream) : stream_(stream) {}
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override
    {
        return refs_.release(this);
    }
    HRESULT GetStreamType(GUID* type) override
    {
        *type = stream_.type;
        return S_OK;
    }
    HRESULT GetStreamNumber(uint16_t* number) override
    {
        *number = stream_.number;
        return S_OK;
    }
    HRESULT GetBitrate(uint32_t*) override { return E_NOTIMPL; }

private:
    friend class ::RefCount;
    ~FakeConfig() = default;
    RefCount refs_;
    // A copy, since a reference into the stream list would dangle once a test changed that list.
    FakeSyncReader::Stream stream_;
};

class FakeProps final : public IWMOutputMediaProps {
public:
    explicit FakeProps(std::vector<uint8_t> block) : block_(std::move(block)) {}
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override
    {
        return refs_.release(this);
    }
    HRESULT GetType(GUID*) override { return E_NOTIMPL; }
    // Works in two calls: with a null type it reports the size needed, then it fills a buffer of
    // that size. An 18-byte block needs sizeof(WM_MEDIA_TYPE) + 18 bytes. On a buffer that is too
    // small nothing is written, not even the size.
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) override
    {
        const auto needed = static_cast<uint32_t>(sizeof(WM_MEDIA_TYPE) + block_.size());
        if (type == nullptr) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed)
            return ASF_E_BUFFERTOOSMALL;
        *type = WM_MEDIA_TYPE{};
        // Audio whatever types the scripted streams have; the fields not set here stay zero.
        type->majortype = WMMEDIATYPE_Audio;
        type->cbFormat = static_cast<uint32_t>(block_.size());
        // The format block lies right behind the structure in the caller's buffer, so this pointer
        // lives exactly as long as that buffer and needs no freeing of its own.
        type->pbFormat = reinterpret_cast<uint8_t*>(type + 1);
        std::memcpy(type->pbFormat, block_.data(), block_.size());
        return S_OK;
    }

private:
    friend class ::RefCount;
    ~FakeProps() = default;
    RefCount refs_;
    std::vector<uint8_t> block_;
};

} // namespace

FakeSyncReader::~FakeSyncReader() = default;

uint32_t FakeSyncReader::Release()
{
    return refs_.release(this);
}

HRESULT FakeSyncReader::QueryInterface(const IID& iid, void** object)
{
    IUnknown* found = nullptr;
    // IUnknown is answered through the same base each time, because COM compares these pointers to
    // tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IWMSyncReader)
        found = static_cast<IWMSyncReader*>(this);
    else if (iid == IID_IWMProfile)
        found = static_cast<IWMProfile*>(this);
    else if (iid == IID_IWMHeaderInfo)
        found = static_cast<IWMHeaderInfo*>(this);
    return ProvideInterface(found, object);
}

HRESULT FakeSyncReader::OpenStream(IStream* stream)
{
    // Kept without a reference, so it serves for comparison and mustn't be used once the stream is
    // released.
    openedStream = stream;
    return S_OK;
}

HRESULT FakeSyncReader::Close()
{
    // Counted even when the scripted result is a failure.
    ++closes;
    return closeResult;
}

HRESULT FakeSyncReader::SetRange(uint64_t start, int64_t duration)
{
    // The stream number has no meaning for a time range and is recorded as 0.
    ranges.push_back({false, 0, start, duration});
    return S_OK;
}

HRESULT FakeSyncReader::SetRangeByFrame(uint16_t stream, uint64_t first, int64_t count)
{
    ranges.push_back({true, stream, first, count});
    return S_OK;
}

// Takes one entry from the front of the script per call. A script of one success and one E_FAIL
// gives a sample, then E_FAIL with a null sample, then NS_E_NO_MORE_SAMPLES on each later call.
// The time, duration, flags, output and stream arguments are never written, so the caller keeps
// its own starting values.
HRESULT FakeSyncReader::GetNextSample(uint16_t streamNumber, INSSBuffer** sample, uint64_t*,
                                      uint64_t*, uint32_t*, uint32_t*, uint16_t*)
{
    // Noted before the script is looked at, so fetches after the end are recorded too.
    fetchStreams.push_back(streamNumber);
    *sample = nullptr;
    if (fetches.empty())
        return NS_E_NO_MORE_SAMPLES;
    Fetch fetch = std::move(fetches.front());
    fetches.pop_front();
    // Any code that isn't negative is a success and delivers a sample, even one with no bytes.
    if (fetch.result >= 0)
        *sample = new FakeSample(std::move(fetch.bytes));
    return fetch.result;
}

HRESULT FakeSyncReader::SetStreamsSelected(uint16_t count, const uint16_t* numbers,
                                           const WMT_STREAM_SELECTION* chosen)
{
    // A refused selection leaves no record.
    if (selectResult < 0)
        return selectResult;
    // The two arrays run in parallel: entry i of one belongs to entry i of the other.
    for (uint16_t i = 0; i < count; ++i)
        selections.push_back({numbers[i], chosen[i]});
    return S_OK;
}

HRESULT FakeSyncReader::SetReadStreamSamples(uint16_t number, int32_t compressed)
{
    readModes.emplace_back(number, compressed);
    return S_OK;
}

HRESULT FakeSyncReader::GetOutputCount(uint32_t* outputs)
{
    *outputs = static_cast<uint32_t>(streams.size());
    return S_OK;
}

HRESULT FakeSyncReader::GetOutputProps(uint32_t output, IWMOutputMediaProps** props)
{
    // Noted before the scripted failure, so the index is known even when the call fails. It isn't
    // checked against the stream list, and every output gets the same format block.
    lastOutputAsked = output;
    if (outputPropsResult < 0)
        return outputPropsResult;
    *props = new FakeProps(formatBlock);
    return S_OK;
}

HRESULT FakeSyncReader::GetStreamCount(uint32_t* count)
{
    *count = static_cast<uint32_t>(streams.size());
    return S_OK;
}

HRESULT FakeSyncReader::GetStream(uint32_t index, IWMStreamConfig** config)
{
    // The index counts from zero and is separate from the stream number: a stream numbered 5 may
    // sit at index 0.
    if (index >= streams.size())
        return E_INVALIDARG;
    *config = new FakeConfig(streams[index]);
    return S_OK;
}

// Knows one attribute, Duration. Type and length are set even when the value pointer is null, so a
// caller can ask for the size first. The incoming length isn't looked at, so a value buffer must
// have room for 8 bytes.
HRESULT FakeSyncReader::GetAttributeByName(uint16_t*, const char16_t* name,
                                           WMT_ATTR_DATATYPE* type, uint8_t* value,
                                           uint16_t* length)
{
    if (std::u16string_view(name) != u"Duration" || !haveDuration)
        return ASF_E_NOTFOUND;
    *type = WMT_TYPE_QWORD;
    if (value != nullptr) {
        // In units of 100 ns this is 2.042 seconds.
        const uint64_t duration = 20420000;
        std::memcpy(value, &duration, 8);
    }
    *length = 8;
    return S_OK;
}
