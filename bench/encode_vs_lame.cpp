// One file through EncodeSndFile at 128 kbit/s CBR stereo, the way the worker
// does it; the bench script times this against the lame command.
// usage: encode_vs_lame <source> <output.mp3>
#include "EncoderConfig.h"
#include "Exception.h"
#include "MP3export.h"
#include "SndFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source> <output.mp3>\n", argv[0]);
        return 2;
    }
    const SndFile source(argv[1]);
    if (!source.IsOpen()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        std::perror(argv[2]);
        return 1;
    }
    TEncoderConfig config = DefaultEncoderConfig();
    config.dwSampleRate = uint32_t(source.Info().samplerate);
    config.nMode = BE_MP3_MODE_STEREO;
    config.dwBitrate = 128;
    bool done = false;
    try {
        done = EncodeSndFile(source.Handle(), output, source.Info(), {}, config);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return ::close(output) == 0 && done ? 0 : 1;
}
