// What the program learns about a source before it enters the job list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// The PCM format record of the Windows WAVEFORMATEX layout, without cbSize.
struct TSourceInfo {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
};
#pragma pack(pop)

static_assert(sizeof(TSourceInfo) == 16);
static_assert(offsetof(TSourceInfo, wFormatTag) == 0);
static_assert(offsetof(TSourceInfo, nChannels) == 2);
static_assert(offsetof(TSourceInfo, nSamplesPerSec) == 4);
static_assert(offsetof(TSourceInfo, nAvgBytesPerSec) == 8);
static_assert(offsetof(TSourceInfo, nBlockAlign) == 12);
static_assert(offsetof(TSourceInfo, wBitsPerSample) == 14);

// Fills nChannels, nSamplesPerSec and wBitsPerSample (always 16: every source
// is read as 16-bit samples) from what the source's reader (libsndfile, else
// FFmpeg) finds in path; all three 0 when neither can read the file. A name ending in ".wma" (exactly, case
// sensitive) is not opened and gives zeros: WMA is probed elsewhere. The other
// fields are left as the caller had them. Never throws for a bad file.
void ProbeSourceFile(const std::string& path, TSourceInfo& info);
