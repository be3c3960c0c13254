/*
 * Declares an immutable COM object that holds a stream's number, type and bitrate and stays usable
 * after the reader that made it has closed the file.
 */
#pragma once

#include "WmvCore.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RefCount.h"

// A snapshot of one stream of the profile.
class StreamConfig final : public IWMStreamConfig {
public:
    static ComPtr<StreamConfig> Create(uint16_t number, const GUID& type, uint32_t bitrate);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetStreamType(GUID* type) override;
    HRESULT GetStreamNumber(uint16_t* number) override;
    HRESULT GetBitrate(uint32_t* bitrate) override;

private:
    StreamConfig(uint16_t number, const GUID& type, uint32_t bitrate)
        : number_(number), type_(type), bitrate_(bitrate)
    {
    }
    friend class RefCount; // the last Release deletes through it
    // Private, so a StreamConfig can live only on the heap and ends through Release.
    ~StreamConfig() = default;

    RefCount refs_;
    uint16_t number_;
    GUID type_;
    uint32_t bitrate_;
};
