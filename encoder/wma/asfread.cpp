#include "encoder/wma/asfread.h"

#include "support/Exception.h"
#include "support/utils.h"

#include <QCoreApplication>
#include <QThread>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

// Win32 codes as HRESULTs, so the missing library reads like a failed result.
constexpr int32_t HResultModuleNotFound = static_cast<int32_t>(0x8007007E);
constexpr int32_t HResultProcNotFound = static_cast<int32_t>(0x8007007F);

// Set at start-up, read-only while the program runs; tests swap it under the
// cycle lock.
struct Binding {
    void* module = nullptr;
    AsfreadEntryPoints entries;
};

enum class BindingState { NotLoaded, EntryMissing, Complete };

// Readable without the lock, so a query on the GUI thread never waits for a
// decode just to learn whether WMA works.
std::atomic<BindingState> bindingState{BindingState::NotLoaded};

Binding& TheBinding()
{
    static Binding binding;
    return binding;
}

template <typename F>
void Resolve(void* module, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(module, name));
}

bool Complete(const AsfreadEntryPoints& e)
{
    return e.Init && e.DeInit && e.Close && e.Open && e.ReadSamples && e.SetParams &&
           e.GetOutputParams && e.GetHeaderAttr;
}

void Unload(Binding& binding)
{
    bindingState = BindingState::NotLoaded;
    if (binding.module)
        dlclose(binding.module);
    binding = Binding{};
}

bool Load(Binding& binding, const char* file)
{
    Unload(binding);
    if (!file || !*file)
        return false; // dlopen would hand back the program itself
    // Freeing the binding releases the handle, but the code stays mapped: the
    // reader's FFmpeg libraries keep process-wide state (and the leak checker
    // reports it as lost) once they are unmapped.
    binding.module = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!binding.module)
        return false;
    AsfreadEntryPoints& e = binding.entries;
    Resolve(binding.module, "asfread_Init", e.Init);
    Resolve(binding.module, "asfread_DeInit", e.DeInit);
    Resolve(binding.module, "asfread_Close", e.Close);
    Resolve(binding.module, "asfread_Open", e.Open);
    Resolve(binding.module, "asfread_ReadSamples", e.ReadSamples);
    Resolve(binding.module, "asfread_SetParams", e.SetParams);
    Resolve(binding.module, "asfread_GetOutputParams", e.GetOutputParams);
    Resolve(binding.module, "asfread_GetHeaderAttr", e.GetHeaderAttr);
    bindingState = Complete(e) ? BindingState::Complete : BindingState::EntryMissing;
    return true;
}

void ThrowUnlessComplete(BindingState state)
{
    if (state == BindingState::NotLoaded)
        throw EOleSysError("WMA support is not available", HResultModuleNotFound);
    if (state == BindingState::EntryMissing)
        throw EOleSysError("WMA support is not available", HResultProcNotFound);
}

std::mutex& CycleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int> mainThreadWaiting{0};

std::atomic<bool> onDemand{false};

// Never under the cycle lock: starting takes it.
void StartOnDemand()
{
    if (!onDemand.load() || bindingState.load() != BindingState::NotLoaded)
        return;
    static std::once_flag once;
    std::call_once(once, [] { StartAsfreadBinding(); });
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

AsfreadCycleLock::AsfreadCycleLock()
{
    if (CycleMutex().try_lock())
        return;
    const bool main = OnMainThread();
    if (main)
        ++mainThreadWaiting;
    CycleMutex().lock();
    if (main)
        --mainThreadWaiting;
}

AsfreadCycleLock::~AsfreadCycleLock()
{
    CycleMutex().unlock();
}

bool AsfreadMainThreadWaiting()
{
    return mainThreadWaiting.load() > 0;
}

bool StartAsfreadBinding()
{
    if (!HasWindowsMediaCore9())
        return false;
    const AsfreadCycleLock lock;
    const std::string found = FindLibrary("asfread");
    return Load(TheBinding(), found.empty() ? "libasfread.so" : found.c_str());
}

bool LoadAsfreadFrom(const std::string& path)
{
    const AsfreadCycleLock lock;
    return Load(TheBinding(), path.c_str());
}

void EndAsfreadBinding()
{
    const AsfreadCycleLock lock;
    Unload(TheBinding());
}

void AllowAsfreadOnDemand(bool allowed)
{
    onDemand = allowed;
}

bool AsfreadAvailable()
{
    StartOnDemand();
    return bindingState.load() == BindingState::Complete;
}

const AsfreadEntryPoints& AsfreadEntries()
{
    ThrowUnlessComplete(bindingState.load());
    return TheBinding().entries;
}

void RequireAsfread()
{
    StartOnDemand();
    ThrowUnlessComplete(bindingState.load());
}
