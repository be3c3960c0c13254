// Fuzzes the WMA reader library with any bytes as a .wma file: header objects, data
// packets and the decoder behind them, through the library's calls in the order the
// program makes them (the format first, then every sample decoded).
#include "ScratchFolder.h"
#include "asfread/asfread.h"
#include "platform/com/WaveFormatEx.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Copies every sample out, so that the sanitizer checks the whole buffer.
int32_t TouchSamples(const uint8_t* data, uint32_t length)
{
    static std::vector<uint8_t> copy;
    if (data != nullptr)
        copy.assign(data, data + length);
    return 0;
}

void ReadAttribute(const char16_t* name)
{
    uint16_t length = 0;
    if (asfread_GetHeaderAttr(name, nullptr, &length) < 0)
        return;
    std::vector<uint8_t> value(length);
    (void)asfread_GetHeaderAttr(name, value.data(), &length);
}

// One library cycle, Init to DeInit, as the program runs each.
template <typename Steps>
void Cycle(Steps steps)
{
    if (asfread_Init() < 0)
        return;
    steps();
    (void)asfread_DeInit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFolder folder;
    av_log_set_level(AV_LOG_QUIET);
    const std::string path = folder.Write("source.wma", data, size);

    Cycle([&] {
        if (asfread_Open(path.c_str()) < 0)
            return;
        WAVEFORMATEX format{};
        uint32_t length = sizeof format;
        (void)asfread_GetOutputParams(&format, &length);
        (void)asfread_Close();
    });
    Cycle([&] {
        if (asfread_SetParams(0, 0, 0, 1, 0, 0) < 0 || asfread_Open(path.c_str()) < 0)
            return;
        for (const char16_t* name : {u"Duration", u"Title", u"Author", u"WM/AlbumTitle", u"WM/Picture"})
            ReadAttribute(name);
        (void)asfread_ReadSamples(&TouchSamples);
        (void)asfread_Close();
    });
    return 0;
}
