/*
 * A reference-counted COM buffer for sample data. Prepare makes room and sets the used length, the
 * caller fills the memory it returns, and readers get pointer and length through the interface.
 * The pointers lead straight into data_, without a copy.
 */
#include "SampleBuffer.h"

ComPtr<SampleBuffer> SampleBuffer::Create()
{
    return ComPtr<SampleBuffer>::attach(new SampleBuffer);
}

uint8_t* SampleBuffer::Prepare(size_t size)
{
    // Storage only grows: after 8192 and then 4096 bytes it still holds 8192, with a length of
    // 4096. Growing may move it, which makes pointers handed out earlier invalid.
    if (data_.size() < size)
        data_.resize(size);
    length_ = static_cast<uint32_t>(size);
    return data_.data();
}

HRESULT SampleBuffer::QueryInterface(const IID& iid, void** object)
{
    const bool served = iid == IID_IUnknown || iid == IID_INSSBuffer;
    return ProvideInterface(served ? static_cast<INSSBuffer*>(this) : nullptr, object);
}

uint32_t SampleBuffer::AddRef()
{
    return refs_.increment();
}

uint32_t SampleBuffer::Release()
{
    return refs_.release(this);
}

HRESULT SampleBuffer::GetLength(uint32_t* length)
{
    if (length == nullptr)
        return E_POINTER;
    *length = length_;
    return S_OK;
}

HRESULT SampleBuffer::SetLength(uint32_t length)
{
    // The limit is the storage, not the current length, so a shortened length can be raised again.
    if (length > data_.size())
        return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT SampleBuffer::GetMaxLength(uint32_t* length)
{
    if (length == nullptr)
        return E_POINTER;
    *length = static_cast<uint32_t>(data_.size());
    return S_OK;
}

HRESULT SampleBuffer::GetBuffer(uint8_t** buffer)
{
    if (buffer == nullptr)
        return E_POINTER;
    *buffer = data_.data();
    return S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(uint8_t** buffer, uint32_t* length)
{
    if (buffer == nullptr || length == nullptr)
        return E_POINTER;
    *buffer = data_.data();
    *length = length_;
    return S_OK;
}
