// Converts one WMA file to a 128 kbit/s MP3 the way the program does
// (EncodeWmaFile over the asfread library) and prints the seconds it took.
// usage: wma_vs_ffmpeg <libasfread.so> <in.wma> <out.mp3>
#include "encoder/EncoderConfig.h"
#include "encoder/wma/asfread.h"
#include "encoder/wma/wmaexmain.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <libasfread.so> <in.wma> <out.mp3>\n", argv[0]);
        return 2;
    }
    if (!LoadAsfreadFrom(argv[1]) || !AsfreadAvailable()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::perror(argv[3]);
        return 1;
    }
    int status = 0;
    try {
        const auto start = std::chrono::steady_clock::now();
        TEncoderConfig config = DefaultEncoderConfig();
        config.dwSampleRate = GetWmaSampleRate(argv[2]);
        config.dwBitrate = 128;
        const bool complete = EncodeWmaFile(argv[2], out, {}, config);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
        status = complete ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    ::close(out);
    EndAsfreadBinding();
    return status;
}
