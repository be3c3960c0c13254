#pragma once

#include "ComApi.h"
#include "HResult.h"

// Per-thread initialisation count, shared by every library of the process
// (this lives in one shared library for that reason). reserved must be null.
// S_OK on the first call of a thread, S_FALSE when already initialised.
extern "C" ZOTA_COM_API HRESULT CoInitialize(void* reserved);

// Undoes one successful CoInitialize of this thread; extra calls do nothing.
extern "C" ZOTA_COM_API void CoUninitialize();
