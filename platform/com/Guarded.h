// The edge of every C and COM entry point: no exception crosses it.
#pragma once

#include <new>

#include "HResult.h"

// The step's own result, or outOfMemory / otherwise for what it threw.
template <typename Result, typename Step>
Result Guarded(Step&& step, Result outOfMemory, Result otherwise) noexcept
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (...) {
        return otherwise;
    }
}

template <typename Step>
HRESULT GuardedHResult(Step&& step) noexcept
{
    return Guarded<HRESULT>(static_cast<Step&&>(step), E_OUTOFMEMORY, E_FAIL);
}
