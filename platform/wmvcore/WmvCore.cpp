#include "WmvCore.h"

#include "SyncReader.h"
#include "platform/com/Guarded.h"

extern "C" HRESULT WMCreateSyncReader(IUnknown* certificate, uint32_t rights,
                                      IWMSyncReader** reader)
{
    if (reader == nullptr)
        return E_POINTER;
    *reader = nullptr;
    // No rights management: a certificate or rights cannot be honoured.
    if (certificate != nullptr || rights != 0)
        return E_INVALIDARG;
    return GuardedHResult([&] {
        *reader = SyncReader::Create().detach();
        return S_OK;
    });
}
