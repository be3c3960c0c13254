// One file through EncodeSndFile at 128 kbit/s CBR stereo, the way the worker
// does it; the bench script times this against the lame command. With --bare,
// the plainest loop over libmp3lame instead: the floor the others are held to.
// usage: encode_vs_lame [--bare] <source> <output.mp3>
#include "encoder/EncoderConfig.h"
#include "support/Exception.h"
#include "encoder/MP3export.h"
#include "encoder/source/SndFile.h"

#include <lame/lame.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Read, encode, write; no checks beyond what the loop needs.
bool BareLoop(SNDFILE* source, const SF_INFO& info, int output)
{
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, info.channels);
    lame_set_in_samplerate(lame, info.samplerate);
    lame_set_mode(lame, STEREO);
    lame_set_brate(lame, 128);
    lame_set_bWriteVbrTag(lame, 0);
    bool ok = info.channels == 2 && lame_init_params(lame) >= 0;
    std::vector<short> pcm(1152 * 2);
    std::vector<unsigned char> mp3(1152 * 5 / 4 + 7200);
    for (sf_count_t got = 0; ok && (got = sf_readf_short(source, pcm.data(), 1152)) > 0;) {
        const int bytes =
            lame_encode_buffer_interleaved(lame, pcm.data(), int(got), mp3.data(), int(mp3.size()));
        ok = bytes >= 0 && ::write(output, mp3.data(), size_t(bytes)) == bytes;
    }
    const int bytes = ok ? lame_encode_flush(lame, mp3.data(), int(mp3.size())) : -1;
    ok = bytes >= 0 && ::write(output, mp3.data(), size_t(bytes)) == bytes;
    lame_close(lame);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const bool bare = argc == 4 && std::strcmp(argv[1], "--bare") == 0;
    if (argc != 3 && !bare) {
        std::fprintf(stderr, "usage: %s [--bare] <source> <output.mp3>\n", argv[0]);
        return 2;
    }
    argv += bare ? 1 : 0;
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
    if (bare)
        return BareLoop(source.Handle(), source.Info(), output) && ::close(output) == 0 ? 0 : 1;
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
