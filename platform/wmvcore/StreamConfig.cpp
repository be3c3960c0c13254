#include "StreamConfig.h"

ComPtr<StreamConfig> StreamConfig::create(uint16_t number, const GUID& type, uint32_t bitrate)
{
    return ComPtr<StreamConfig>::attach(new StreamConfig(number, type, bitrate));
}

HRESULT StreamConfig::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWMStreamConfig) {
        *object = static_cast<IWMStreamConfig*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t StreamConfig::AddRef()
{
    return refs_.increment();
}

uint32_t StreamConfig::Release()
{
    return refs_.release(this);
}

HRESULT StreamConfig::GetStreamType(GUID* type)
{
    if (type == nullptr)
        return E_POINTER;
    *type = type_;
    return S_OK;
}

HRESULT StreamConfig::GetStreamNumber(uint16_t* number)
{
    if (number == nullptr)
        return E_POINTER;
    *number = number_;
    return S_OK;
}

HRESULT StreamConfig::GetBitrate(uint32_t* bitrate)
{
    if (bitrate == nullptr)
        return E_POINTER;
    *bitrate = bitrate_;
    return S_OK;
}
