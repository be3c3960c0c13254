#pragma once

#include "HResult.h"
#include "Guid.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Objects are freed by their last Release, never through an interface pointer.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The common end of every QueryInterface: found is the interface the object
// serves for the asked IID (already cast to it), or null when it serves none.
inline HRESULT ProvideInterface(IUnknown* found, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = found;
    if (found == nullptr)
        return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}
