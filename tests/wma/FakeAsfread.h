// A stand-in asfread library whose behaviour the tests script: how many
// buffers a read delivers, what each call returns, and a log of the calls.
#pragma once

#include <atomic>
#include <cstdint>

struct FakeAsfreadScript {
    uint32_t buffers = 40;
    uint32_t bufferBytes = 4608; // whole stereo 16-bit frames
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint64_t duration = 0;       // 100 ns units; 0: the length of the buffers
    double toneHz = 440.0;       // a path holding "tone-<Hz>" overrides it
    uint32_t delayMicroseconds = 0; // per buffer, to let threads interleave
    int32_t initResult = 0;
    int32_t openResult = 0;
    int32_t outputParamsResult = 0;
    int32_t headerAttrResult = 0;
    uint32_t failAfter = UINT32_MAX; // buffers delivered before the read fails
    int32_t readFailure = static_cast<int32_t>(0x80004005);
};

struct FakeAsfreadLog {
    std::atomic<int> init{0}, deinit{0}, open{0}, close{0}, setParams{0}, read{0};
    std::atomic<int> outputParams{0}, headerAttr{0};
    std::atomic<int> callbacks{0}, finalCalls{0};
    std::atomic<int> activeCycles{0}, maxActiveCycles{0};
    uint32_t params[6] = {};
};

extern "C" {
using FakeAsfreadScriptFn = FakeAsfreadScript* (*)();
using FakeAsfreadLogFn = FakeAsfreadLog* (*)();
using FakeAsfreadResetFn = void (*)();
}
