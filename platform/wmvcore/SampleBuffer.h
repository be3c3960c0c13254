#pragma once

#include <cstddef>
#include <vector>

#include "WmvCore.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RefCount.h"

// One sample's bytes. The reader reuses a buffer once every caller has
// released it, so reading allocates only while a caller keeps samples.
class SampleBuffer final : public INSSBuffer {
public:
    static ComPtr<SampleBuffer> Create();

    // Sizes the buffer for size bytes (growing its storage only when needed)
    // and returns the storage.
    uint8_t* Prepare(size_t size);
    bool Shared() const noexcept { return refs_.value() > 1; }

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetLength(uint32_t* length) override;
    HRESULT SetLength(uint32_t length) override;
    HRESULT GetMaxLength(uint32_t* length) override;
    HRESULT GetBuffer(uint8_t** buffer) override;
    HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) override;

private:
    SampleBuffer() = default;
    friend class RefCount; // the last Release deletes through it
    ~SampleBuffer() = default;

    RefCount refs_;
    std::vector<uint8_t> data_;
    uint32_t length_ = 0;
};
