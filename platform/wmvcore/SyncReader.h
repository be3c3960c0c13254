#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "AudioDecoder.h"
#include "Demuxer.h"
#include "SampleBuffer.h"
#include "WmvCore.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RefCount.h"

// The sync reader; it also answers as the open file's profile and header.
// One caller at a time; only the reference count is thread-safe.
class SyncReader final : public IWMSyncReader, public IWMProfile, public IWMHeaderInfo {
public:
    static ComPtr<SyncReader> Create();

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT OpenStream(IStream* stream) override;
    HRESULT Close() override;
    HRESULT SetRange(uint64_t start, int64_t duration) override;
    HRESULT SetRangeByFrame(uint16_t streamNumber, uint64_t firstFrame,
                            int64_t frameCount) override;
    HRESULT GetNextSample(uint16_t streamNumber, INSSBuffer** sample, uint64_t* sampleTime,
                          uint64_t* duration, uint32_t* flags, uint32_t* outputNumber,
                          uint16_t* sampleStreamNumber) override;
    HRESULT SetStreamsSelected(uint16_t count, const uint16_t* streamNumbers,
                               const WMT_STREAM_SELECTION* selections) override;
    HRESULT GetStreamSelected(uint16_t streamNumber, WMT_STREAM_SELECTION* selection) override;
    HRESULT SetReadStreamSamples(uint16_t streamNumber, int32_t compressed) override;
    HRESULT GetReadStreamSamples(uint16_t streamNumber, int32_t* compressed) override;
    HRESULT GetOutputCount(uint32_t* outputs) override;
    HRESULT GetOutputProps(uint32_t outputNumber, IWMOutputMediaProps** props) override;
    HRESULT GetOutputNumberForStream(uint16_t streamNumber, uint32_t* outputNumber) override;
    HRESULT GetStreamNumberForOutput(uint32_t outputNumber, uint16_t* streamNumber) override;

    HRESULT GetStreamCount(uint32_t* count) override;
    HRESULT GetStream(uint32_t index, IWMStreamConfig** config) override;

    HRESULT GetAttributeByName(uint16_t* streamNumber, const char16_t* name,
                               WMT_ATTR_DATATYPE* type, uint8_t* value,
                               uint16_t* length) override;

private:
    static constexpr uint64_t openEnded = std::numeric_limits<uint64_t>::max();

    struct StreamState {
        GUID type;
        WMT_STREAM_SELECTION selection = WMT_ON;
        bool compressed = false;
        // Per read position: reset whenever the container is reopened.
        std::unique_ptr<AudioDecoder> decoder;
        HRESULT decoderFailure = S_OK; // why an audio stream has no decoder
        int64_t nextSample = 0; // decoded samples so far
        int64_t largestFrame = 0; // samples
        int64_t firstPts = AV_NOPTS_VALUE; // of the first packet decoded
        uint64_t framesSeen = 0;
        bool ended = false;
    };

    struct Delivery {
        INSSBuffer** sample;
        uint64_t* time;
        uint64_t* duration;
        uint32_t* flags;
        uint32_t* outputNumber;
        uint16_t* streamNumber;
    };

    SyncReader();
    friend class RefCount; // the last Release deletes through it
    ~SyncReader();

    HRESULT OpenContainer();
    HRESULT Restart();
    StreamState* StreamByNumber(uint16_t number);
    bool EveryStreamEnded() const;
    HRESULT Fetch(uint16_t streamNumber, INSSBuffer** sample, uint64_t* sampleTime,
                  uint64_t* duration, uint32_t* flags, uint32_t* outputNumber,
                  uint16_t* sampleStreamNumber);
    // The three steps of a fetch: a decoded frame still waiting, the decoders'
    // last frames at the end of the container, and the next packet.
    HRESULT DeliverPending(const Delivery& out);
    HRESULT DrainDecoders(uint16_t streamNumber);
    HRESULT RoutePacket(uint16_t streamNumber, const Delivery& out);
    static bool Wanted(size_t index, uint16_t streamNumber);
    HRESULT TakeDecodedFrame(size_t index, const Delivery& out);
    bool Timed(size_t index) const;
    HRESULT CheckPace(size_t index);
    HRESULT CheckEnd(size_t index) const;
    HRESULT DeliverPacket(size_t index, uint64_t time, const Delivery& out);
    void Hand(size_t index, uint64_t time, uint64_t duration, uint32_t flags,
              const Delivery& out);
    uint64_t PacketTime(size_t index) const;

    RefCount refs_;
    ComPtr<IStream> stream_;
    std::unique_ptr<Demuxer> demuxer_;
    std::vector<StreamState> streams_;
    PacketPtr packet_;
    ComPtr<SampleBuffer> buffer_;

    // The read window in 100 ns units; by frame, it opens at the first frame.
    uint64_t windowStart_ = 0;
    uint64_t windowEnd_ = openEnded;
    bool byFrame_ = false;
    size_t frameStream_ = 0;
    uint64_t firstFrame_ = 0;
    uint64_t frameCount_ = 0;

    bool fresh_ = true; // at the first packet, nothing read yet
    bool draining_ = false;
    size_t drainNext_ = 0;
    ptrdiff_t pending_ = -1; // stream whose decoder may hold frames
};
