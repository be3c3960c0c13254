#include "asfread/asfread.h"

#include <memory>
#include <new>

#include "AsfReader.h"
#include "platform/com/ComInit.h"
#include "platform/com/Guarded.h"

namespace {

// The library's process-wide state: the last COM result and the one reader.
HRESULT comResult = S_OK;
std::unique_ptr<AsfReader> reader;

// Result of every call that needs a reader when there is none.
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

template <typename Call>
int32_t withReader(Call call) noexcept
{
    if (!reader)
        return CO_E_NOTINITIALIZED;
    return GuardedHResult([&] { return call(*reader); });
}

} // namespace

extern "C" {

int32_t asfread_Init(void)
{
    return GuardedHResult([] {
        comResult = CoInitialize(nullptr);
        // A reader left by an abandoned cycle goes first, file and all.
        reader.reset();
        reader.reset(new (std::nothrow) AsfReader);
        return comResult;
    });
}

int32_t asfread_DeInit(void)
{
    GuardedHResult([] {
        reader.reset();
        return S_OK;
    });
    CoUninitialize();
    return S_OK;
}

int32_t asfread_Open(const char* path)
{
    return withReader([&](AsfReader& r) { return r.Open(path); });
}

int32_t asfread_Close(void)
{
    return withReader([](AsfReader& r) { return r.Close(); });
}

int32_t asfread_SetParams(uint32_t start, uint32_t end, int32_t compressed, int32_t audioOn,
                          int32_t videoOn, int32_t byFrame)
{
    return withReader([&](AsfReader& r) {
        return r.SetParams(start, end, compressed, audioOn, videoOn, byFrame);
    });
}

int32_t asfread_ReadSamples(asfread_SampleCallback callback)
{
    return withReader([&](AsfReader& r) { return r.ReadSamples(callback); });
}

int32_t asfread_GetOutputParams(void* destination, uint32_t* length)
{
    return withReader([&](AsfReader& r) { return r.GetOutputParams(destination, length); });
}

int32_t asfread_GetHeaderAttr(const char16_t* name, void* destination, uint16_t* length)
{
    return withReader([&](AsfReader& r) { return r.GetHeaderAttr(name, destination, length); });
}

int32_t asfread_GetStreamNumbers(void)
{
    return 0;
}

} // extern "C"
