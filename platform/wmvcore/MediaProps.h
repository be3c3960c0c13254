#pragma once

#include <vector>

#include "WmvCore.h"
#include "platform/com/ComPtr.h"
#include "platform/com/RefCount.h"

struct AVStream;

// The media type of one output, built once from its stream.
class MediaProps final : public IWMOutputMediaProps {
public:
    // decoded: the output delivers 16-bit PCM (audio with a decoder).
    static ComPtr<MediaProps> ForStream(const AVStream& stream, bool decoded);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetType(GUID* type) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) override;

private:
    MediaProps() = default;
    friend class RefCount; // the last Release deletes through it
    ~MediaProps() = default;

    RefCount refs_;
    WM_MEDIA_TYPE header_{};
    std::vector<uint8_t> format_;
};
