// Scripted asfread for the staging tests: a sine tone in buffers, results and
// failures chosen by the test through the three control functions.
#include "FakeAsfread.h"

#include "asfread/asfread.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t S_OK_ = 0;
// The cast makes the failure codes negative, which the checks for < 0 and >= 0 below depend on.
constexpr int32_t E_INVALIDARG_ = static_cast<int32_t>(0x80070057);
constexpr int32_t E_FAIL_ = static_cast<int32_t>(0x80004005);

FakeAsfreadScript script;
FakeAsfreadLog calls;
// Set by a successful open and cleared by asfread_DeInit; while it is empty, reading fails.
std::string openPath;

// The file name can choose the pitch, so several files in one test can be told apart:
// "tone-440.wma" gives 440 Hz, as atof stops at the letters. Without the marker the script's own
// pitch is used.
double ToneOf(const std::string& path)
{
    const auto at = path.find("tone-");
    return at == std::string::npos ? script.toneHz : std::atof(path.c_str() + at + 5);
}

// Its one caller can be compiled out, hence the attribute.
[[maybe_unused]] uint64_t Duration()
{
    if (script.duration)
        return script.duration;
    const uint64_t frameBytes = uint64_t(script.channels) * script.bitsPerSample / 8;
    const uint64_t frames = uint64_t(script.buffers) * script.bufferBytes / frameBytes;
    // The length in units of 100 ns. Ten buffers of 17640 bytes in 16-bit stereo are 44100 frames,
    // which at 44100 Hz give 10000000, one second. Multiplying first keeps fractions of a second.
    return frames * 10000000 / script.sampleRate;
}

} // namespace

FAKE_EXPORT FakeAsfreadScript* fake_asfread_Script()
{
    return &script;
}

FAKE_EXPORT FakeAsfreadLog* fake_asfread_Log()
{
    return &calls;
}

FAKE_EXPORT void fake_asfread_Reset()
{
    script = FakeAsfreadScript{};
    // The log holds atomic counters, which cannot be assigned, so it is destroyed and built again
    // in place. Its address stays the same and pointers handed out earlier remain usable, but no
    // other thread may be using the log meanwhile.
    calls.~FakeAsfreadLog();
    new (&calls) FakeAsfreadLog();
}

extern "C" {

ASFREAD_API int32_t asfread_Init(void)
{
    ++calls.init;
    const int active = ++calls.activeCycles;
    int seen = calls.maxActiveCycles.load();
    // Raises the recorded maximum without a lock. When another thread changes it first, the failed
    // exchange reloads seen: with active 2 and a newly stored 3, the loop ends and 3 stays.
    while (active > seen && !calls.maxActiveCycles.compare_exchange_weak(seen, active)) {
    }
    // The cycle is counted even when the scripted result is a failure.
    return script.initResult;
}

ASFREAD_API int32_t asfread_DeInit(void)
{
    ++calls.deinit;
    --calls.activeCycles;
    openPath.clear();
    return S_OK_;
}

ASFREAD_API int32_t asfread_Open(const char* path)
{
    ++calls.open;
    if (!path || !*path)
        return E_INVALIDARG_;
    // A scripted failure leaves the previous path as it was.
    if (script.openResult >= 0)
        openPath = path;
    return script.openResult;
}

ASFREAD_API int32_t asfread_Close(void)
{
    ++calls.close;
    return S_OK_;
}

ASFREAD_API int32_t asfread_SetParams(uint32_t start, uint32_t end, int32_t compressed,
                                      int32_t audioOn, int32_t videoOn, int32_t byFrame)
{
    ++calls.setParams;
    const uint32_t values[6] = {start, end, uint32_t(compressed), uint32_t(audioOn),
                                uint32_t(videoOn), uint32_t(byFrame)};
    // Raw 32-bit values in argument order, so a signed -1 is logged as 0xFFFFFFFF.
    std::memcpy(calls.params, values, sizeof values);
    return S_OK_;
}

ASFREAD_API int32_t asfread_ReadSamples(asfread_SampleCallback callback)
{
    ++calls.read;
    if (openPath.empty())
        return E_FAIL_;
    const double hz = ToneOf(openPath);
    const uint32_t frameSamples = script.channels;
    std::vector<int16_t> buffer(script.bufferBytes / 2);
    uint64_t frame = 0;
    for (uint32_t b = 0; b < script.buffers; ++b) {
        // Exactly failAfter buffers are delivered before the failure: with 2 of 5, buffers 0 and 1
        // arrive, then the empty final call, then the error code. A value of at least
        // script.buffers never triggers it.
        if (b == script.failAfter) {
            ++calls.callbacks;
            ++calls.finalCalls;
            callback(nullptr, 0);
            return script.readFailure;
        }
        // The frame number runs on across buffers, so the sine has no jump at their borders.
        // Samples that do not fill a whole frame stay 0.
        for (size_t i = 0; i + frameSamples <= buffer.size(); i += frameSamples, ++frame) {
            const double v = 0.5 * std::sin(2.0 * M_PI * hz * double(frame) / script.sampleRate);
            for (uint32_t c = 0; c < frameSamples; ++c)
                buffer[i + c] = static_cast<int16_t>(std::lround(v * 32767.0));
        }
        if (script.delayMicroseconds)
            std::this_thread::sleep_for(std::chrono::microseconds(script.delayMicroseconds));
        ++calls.callbacks;
        // A callback result of 1 stops the reading early; this still counts as success, but no
        // empty final call follows.
        if (callback(reinterpret_cast<const uint8_t*>(buffer.data()), script.bufferBytes) == 1)
            return S_OK_;
    }
    ++calls.callbacks;
    ++calls.finalCalls;
    callback(nullptr, 0);
    return S_OK_;
}

ASFREAD_API int32_t asfread_GetOutputParams(void* destination, uint32_t* length)
{
    ++calls.outputParams;
    if (script.outputParamsResult < 0)
        return script.outputParamsResult;
    if (!length)
        return E_INVALIDARG_;
    // The 18 bytes of a WAVEFORMATEX for PCM, filled by offset; the last two, the extra size, stay
    // 0. For 16-bit stereo at 44100 Hz, align is 4 and avg is 176400.
    unsigned char block[18] = {};
    const uint16_t tag = 1, align = uint16_t(script.channels * script.bitsPerSample / 8);
    const uint32_t avg = script.sampleRate * align;
    std::memcpy(block + 0, &tag, 2);
    std::memcpy(block + 2, &script.channels, 2);
    std::memcpy(block + 4, &script.sampleRate, 4);
    std::memcpy(block + 8, &avg, 4);
    std::memcpy(block + 12, &align, 2);
    std::memcpy(block + 14, &script.bitsPerSample, 2);
    // A null destination only asks for the size, and a short one gets the leading bytes. In both
    // cases length returns the full 18.
    if (destination)
        std::memcpy(destination, block, *length < sizeof block ? *length : sizeof block);
    *length = sizeof block;
    return S_OK_;
}

#ifndef FAKE_ASFREAD_WITHOUT_HEADER_ATTR
// Can be left out of the build, which gives a library without this export.
ASFREAD_API int32_t asfread_GetHeaderAttr(const char16_t* name, void* destination,
                                          uint16_t* length)
{
    ++calls.headerAttr;
    if (script.headerAttrResult < 0)
        return script.headerAttrResult;
    if (!name || !destination || !length || std::u16string(name) != u"Duration")
        return E_INVALIDARG_;
    const uint64_t value = Duration();
    // Eight bytes are written whatever length says on entry, so the destination must have room for
    // them.
    std::memcpy(destination, &value, sizeof value);
    *length = sizeof value;
    return S_OK_;
}
#endif

ASFREAD_API int32_t asfread_GetStreamNumbers(void)
{
    return 0;
}

} // extern "C"
