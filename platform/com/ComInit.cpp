/*
 * Keeps a per-thread count of initialisations; a call refused for its argument leaves it
 * unchanged.
 */
#include "ComInit.h"

namespace {
thread_local unsigned initCount = 0;
}

HRESULT CoInitialize(void* reserved)
{
    if (reserved != nullptr)
        return E_INVALIDARG;
    return initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (initCount > 0)
        --initCount;
}
