#include "WmvCore.h"

#include <new>

#include "SyncReader.h"

extern "C" HRESULT WMCreateSyncReader(IUnknown* certificate, uint32_t rights,
                                      IWMSyncReader** reader)
{
    if (reader == nullptr)
        return E_POINTER;
    *reader = nullptr;
    // No rights management: a certificate or rights cannot be honoured.
    if (certificate != nullptr || rights != 0)
        return E_INVALIDARG;
    try {
        *reader = SyncReader::create().detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
