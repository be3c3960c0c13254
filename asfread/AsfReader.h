#pragma once

#include <cstdint>

#include "AsfFileStream.h"
#include "asfread/asfread.h"
#include "platform/com/ComPtr.h"
#include "platform/wmvcore/WmvCore.h"

using SyncReaderFactory = HRESULT (*)(IUnknown* certificate, uint32_t rights,
                                      IWMSyncReader** reader);

// The library's one reader: a sync reader over an AsfFileStream, the stream
// numbers of the open file and the parameters of the next read. One caller
// at a time.
class AsfReader {
public:
    // The factory is the runtime's own unless a test hands in another.
    explicit AsfReader(SyncReaderFactory factory = &WMCreateSyncReader) noexcept
        : factory_(factory)
    {
    }
    AsfReader(const AsfReader&) = delete;
    AsfReader& operator=(const AsfReader&) = delete;
    // Releases the sync reader (if still held) and then the file stream.
    virtual ~AsfReader();

    HRESULT Open(const char* path);
    HRESULT Close();
    HRESULT SetParams(uint32_t start, uint32_t end, int32_t compressed, int32_t audioOn,
                      int32_t videoOn, int32_t byFrame);
    HRESULT ReadSamples(asfread_SampleCallback callback);
    HRESULT GetOutputParams(void* destination, uint32_t* length);
    HRESULT GetHeaderAttr(const char16_t* name, void* destination, uint16_t* length);

    uint16_t AudioStream() const noexcept { return audioStream_; }
    uint16_t VideoStream() const noexcept { return videoStream_; }

private:
    HRESULT EnumerateStreams(IWMProfile& profile);
    HRESULT SelectStream(uint16_t number, bool selected);

    SyncReaderFactory factory_;
    ComPtr<IWMSyncReader> syncReader_;
    uint16_t audioStream_ = 0;
    uint16_t videoStream_ = 0;
    uint64_t rangeStart_ = 0;
    uint64_t rangeEnd_ = 0;
    bool readCompressed_ = false;
    bool audioSelected_ = true;
    bool videoSelected_ = true;
    bool rangeByFrame_ = false;
    ComPtr<AsfFileStream> fileStream_;
};
