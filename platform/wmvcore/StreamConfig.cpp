/*
 * Builds a reference-counted object that answers three queries about one stream from values copied
 * at creation. Nothing changes those values afterwards, so the getters need no particular order of
 * calls; a null result pointer gives E_POINTER.
 */
#include "StreamConfig.h"

ComPtr<StreamConfig> StreamConfig::Create(uint16_t number, const GUID& type, uint32_t bitrate)
{
    // attach takes over the reference a new object starts with.
    return ComPtr<StreamConfig>::attach(new StreamConfig(number, type, bitrate));
}

HRESULT StreamConfig::QueryInterface(const IID& iid, void** object)
{
    const bool served = iid == IID_IUnknown || iid == IID_IWMStreamConfig;
    return ProvideInterface(served ? static_cast<IWMStreamConfig*>(this) : nullptr, object);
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
