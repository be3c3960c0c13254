#include "SndSource.h"

#include "DeclaredAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

int16_t Clip16(int32_t value)
{
    return int16_t(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

} // namespace

SndSource::SndSource(SndFile file) : file_(std::move(file)), handle_(file_.Handle())
{
    Describe(file_.Info());
}

SndSource::SndSource(SNDFILE* handle, const SF_INFO& info) : handle_(handle)
{
    Describe(info);
    anyPosition_ = false;
}

void SndSource::Describe(const SF_INFO& info)
{
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    floats_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Compressed streams that only seek approximately are read as one stream.
    anyPosition_ = info.seekable && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG;
    layout_.sampleRate = uint32_t(std::max(info.samplerate, 0));
    layout_.channels = info.channels > 0 ? uint32_t(info.channels) : 1;
    layout_.frames = info.frames > 0 && info.channels > 0 ? uint64_t(info.frames) : 0;
    // libsndfile counts MPEG frames from the bit rate: an estimate.
    layout_.exactLength = major != SF_FORMAT_MPEG;
}

int64_t SndSource::Read(int16_t* into, uint32_t frames)
{
    const uint32_t channels = layout_.channels;
    sf_count_t got = 0;
    if (floats_) {
        // libsndfile's own float-to-short path either truncates to near
        // silence or, with SFC_SET_SCALE_FLOAT_INT_READ, scales to the
        // file's peak and changes its loudness: convert at full scale
        // ourselves instead.
        if (floatBuffer_.size() < size_t(frames) * channels)
            floatBuffer_.resize(size_t(frames) * channels);
        got = sf_readf_float(handle_, floatBuffer_.data(), frames);
        for (size_t i = 0; got > 0 && i < size_t(got) * channels; ++i)
            into[i] = Clip16(int32_t(std::lrint(floatBuffer_[i] * 32767.0f)));
    } else {
        got = sf_readf_short(handle_, into, frames);
    }
    // A decoder error (a FLAC frame failing its checksum) can come with a
    // full count of substituted samples.
    if (got < 0 || sf_error(handle_) != SF_ERR_NO_ERROR) {
        error_ = sf_strerror(handle_);
        return ReadFailure; // the front ends word libsndfile's failures as read errors
    }
    return int64_t(got);
}

std::unique_ptr<AudioSource> SndSource::OpenAt(uint64_t firstFrame) const
{
    if (!anyPosition_ || !file_.IsOpen())
        return nullptr;
    SndFile again(file_.Path());
    if (!again.IsOpen() ||
        sf_seek(again.Handle(), sf_count_t(firstFrame), SEEK_SET) != sf_count_t(firstFrame))
        return nullptr;
    auto piece = std::make_unique<SndSource>(std::move(again));
    // The piece reads what the whole file announced, not what a later open finds.
    piece->layout_ = layout_;
    return piece;
}

OpenedSource OpenSndSource(const std::string& path, bool checkCut, bool& sndfileRefused)
{
    SndFile file(path);
    sndfileRefused = !file.IsOpen();
    if (sndfileRefused)
        return {nullptr, file.Error()};
    // libsndfile counts only what a cut file holds: a half-copied recording
    // would encode "completely" and then be deleted.
    const bool mpeg = (file.Info().format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    // MPEG audio announces no length, so libsndfile would pass a cut one off
    // as whole: its last frame tells.
    if (const auto cut = !checkCut ? std::nullopt
                         : mpeg    ? FindCutMpegFrame(file.Fd())
                                   : FindCutAudio(file.Fd()))
        return {nullptr, mpeg ? "the file is cut short: its last frame has " +
                                    std::to_string(cut->held) + " of its " +
                                    std::to_string(cut->declared) + " bytes"
                              : "the file is cut short: its header declares " +
                                    std::to_string(cut->declared) +
                                    " bytes of audio and the file holds " +
                                    std::to_string(cut->held)};
    return {std::make_unique<SndSource>(std::move(file)), {}};
}
