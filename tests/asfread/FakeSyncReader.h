/*
 * Declares a sync reader for tests that is driven through its public fields. A test fills the
 * script fields, lets the engine use the reader, then looks at the record fields. One object
 * carries three interfaces on a single reference count, so a reference taken through any of them
 * keeps the whole alive. The count also destroys it, so a test that reads the record afterwards
 * must still hold a reference of its own.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/com/RefCount.h"
#include "platform/wmvcore/WmvCore.h"

// A scripted sync reader that records what the engine asks of it.
class FakeSyncReader final : public IWMSyncReader, public IWMProfile, public IWMHeaderInfo {
public:
    struct Stream {
        uint16_t number;
        GUID type;
    };
    struct Fetch {
        HRESULT result;
        std::vector<uint8_t> bytes; // delivered when result succeeds
    };
    struct Selection {
        uint16_t number;
        WMT_STREAM_SELECTION selection;
    };
    // Holds calls of both range methods. byFrame tells whether start and length are frames or
    // times; for times the stream is 0.
    struct RangeCall {
        bool byFrame;
        uint16_t stream;
        uint64_t start;
        int64_t length;
    };

    // Script.
    std::vector<Stream> streams;
    std::deque<Fetch> fetches; // then NS_E_NO_MORE_SAMPLES for ever
    // As long as a plain WAVEFORMATEX, but the contents are filler and describe no real format.
    std::vector<uint8_t> formatBlock = std::vector<uint8_t>(18, 0x11);
    bool haveDuration = true;
    HRESULT closeResult = S_OK;
    // A negative value makes SetStreamsSelected fail with it; other values count as S_OK.
    HRESULT selectResult = S_OK;
    HRESULT outputPropsResult = S_OK;

    // Record.
    std::vector<Selection> selections;
    std::vector<std::pair<uint16_t, int32_t>> readModes;
    std::vector<RangeCall> ranges;
    std::vector<uint16_t> fetchStreams;
    // Holds UINT32_MAX until an output is asked for, since 0 is a real index.
    uint32_t lastOutputAsked = UINT32_MAX;
    int closes = 0;
    // Not owned: no reference is taken.
    IStream* openedStream = nullptr;

    // Samples handed out and not yet released.
    static std::atomic<int> liveSamples;

    FakeSyncReader() = default;

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.increment(); }
    uint32_t Release() override;
    // Lets a test check that the engine gave back the references it took.
    uint32_t references() const { return refs_.value(); }

    HRESULT OpenStream(IStream* stream) override;
    HRESULT Close() override;
    HRESULT SetRange(uint64_t start, int64_t duration) override;
    HRESULT SetRangeByFrame(uint16_t stream, uint64_t first, int64_t count) override;
    HRESULT GetNextSample(uint16_t streamNumber, INSSBuffer** sample, uint64_t* time,
                          uint64_t* duration, uint32_t* flags, uint32_t* output,
                          uint16_t* sampleStream) override;
    HRESULT SetStreamsSelected(uint16_t count, const uint16_t* numbers,
                               const WMT_STREAM_SELECTION* selections) override;
    // Like the other E_NOTIMPL methods, this leaves no record; an engine that relied on it would
    // get the error.
    HRESULT GetStreamSelected(uint16_t, WMT_STREAM_SELECTION*) override { return E_NOTIMPL; }
    HRESULT SetReadStreamSamples(uint16_t number, int32_t compressed) override;
    HRESULT GetReadStreamSamples(uint16_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutputCount(uint32_t* outputs) override;
    HRESULT GetOutputProps(uint32_t output, IWMOutputMediaProps** props) override;
    HRESULT GetOutputNumberForStream(uint16_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetStreamNumberForOutput(uint32_t, uint16_t*) override { return E_NOTIMPL; }

    HRESULT GetStreamCount(uint32_t* count) override;
    HRESULT GetStream(uint32_t index, IWMStreamConfig** config) override;

    HRESULT GetAttributeByName(uint16_t* streamNumber, const char16_t* name,
                               WMT_ATTR_DATATYPE* type, uint8_t* value,
                               uint16_t* length) override;

private:
    friend class ::RefCount;
    ~FakeSyncReader();
    RefCount refs_;
};
