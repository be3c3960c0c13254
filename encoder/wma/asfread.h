// The program's binding to the asfread library: loaded once, on the first
// question about WMA, by name, never linked, so the program runs without it
// and a run without WMA never maps it (nor the FFmpeg libraries behind it).
#pragma once

#include "asfread/asfread.h"

#include <string>

// The eight entry points the program uses; asfread_GetStreamNumbers is not bound.
struct AsfreadEntryPoints {
    decltype(&asfread_Init) Init = nullptr;
    decltype(&asfread_DeInit) DeInit = nullptr;
    decltype(&asfread_Close) Close = nullptr;
    decltype(&asfread_Open) Open = nullptr;
    decltype(&asfread_ReadSamples) ReadSamples = nullptr;
    decltype(&asfread_SetParams) SetParams = nullptr;
    decltype(&asfread_GetOutputParams) GetOutputParams = nullptr;
    decltype(&asfread_GetHeaderAttr) GetHeaderAttr = nullptr;
};

// Start-up: loads the library when HasWindowsMediaCore9() is true, from where
// FindLibrary("asfread") finds it, else by the system's search. True when a
// library was loaded (entry points may still be missing). Never retried.
bool StartAsfreadBinding();

// Loads the library at path in place of any loaded one. True when it loaded.
bool LoadAsfreadFrom(const std::string& path);

// Frees the library if one is loaded.
void EndAsfreadBinding();

// The library is loaded and all eight entry points are present. Within an
// AsfreadBinding's life, the first call (on any thread) starts the binding.
bool AsfreadAvailable();

// While one lives, the binding starts on first use (never before, never
// twice); it is freed when this ends, at the program's end.
void AllowAsfreadOnDemand(bool allowed);
class AsfreadBinding {
public:
    AsfreadBinding() { AllowAsfreadOnDemand(true); }
    ~AsfreadBinding()
    {
        AllowAsfreadOnDemand(false);
        EndAsfreadBinding();
    }
    AsfreadBinding(const AsfreadBinding&) = delete;
    AsfreadBinding& operator=(const AsfreadBinding&) = delete;
};

// The library holds one reader per process: every cycle Init ... DeInit runs
// while one of these is alive, whichever thread runs it. Loading and freeing
// take the same lock, so the entry points cannot vanish under a running cycle.
class AsfreadCycleLock {
public:
    AsfreadCycleLock();
    ~AsfreadCycleLock();
    AsfreadCycleLock(const AsfreadCycleLock&) = delete;
    AsfreadCycleLock& operator=(const AsfreadCycleLock&) = delete;
};

// The application's main thread waits for the cycle lock. A decode then holds
// its progress reports back: a report waits for that very thread.
bool AsfreadMainThreadWaiting();

// The entry points, for a caller that holds an AsfreadCycleLock. Raises
// EOleSysError "WMA support is not available" when the library or an entry
// point is missing.
const AsfreadEntryPoints& AsfreadEntries();

// Raises as AsfreadEntries() does; for a caller without the lock. Starts the
// binding on first use as AsfreadAvailable() does.
void RequireAsfread();
