/*
 * Writes tones one after another into a stereo 44.1 kHz file, or given bytes unchanged. Each tone
 * starts again at phase zero, so only the piece lengths decide where a cut falls.
 */
#include "CueImages.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace zota::test {

bool WriteImage(const std::string& path, int sfFormat, const std::vector<TonePiece>& pieces)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = sfFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    bool ok = true;
    for (const TonePiece& piece : pieces) {
        std::vector<short> samples(piece.frames * 2);
        for (uint64_t i = 0; i < piece.frames; ++i) {
            const auto value = short(std::lround(12000 * std::sin(2 * std::numbers::pi * piece.hz * double(i) / 44100)));
            samples[2 * i] = samples[2 * i + 1] = value;
        }
        ok = ok && sf_writef_short(file, samples.data(), sf_count_t(piece.frames)) == sf_count_t(piece.frames);
    }
    // sf_close stands first so that the handle is released even after a failed write, and its own
    // failure counts too.
    return sf_close(file) == 0 && ok;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out.flush());
}

} // namespace zota::test
