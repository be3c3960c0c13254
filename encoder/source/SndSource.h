// The libsndfile source: every format libsndfile reads, as 16-bit PCM at the
// file's true level.
#pragma once

#include "AudioSource.h"
#include "SndFile.h"

#include <sndfile.h>

#include <vector>

class SndSource final : public AudioSource {
public:
    // Takes an open file; the cut check is the opener's (OpenSndSource).
    explicit SndSource(SndFile file);
    // Reads through a handle the caller owns, with the frame count info announces.
    SndSource(SNDFILE* handle, const SF_INFO& info);

    int64_t Read(int16_t* into, uint32_t frames) override;
    std::string Error() const override { return error_; }
    std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const override;
    bool ReadsFromAnyPosition() const override { return anyPosition_ && file_.IsOpen(); }
    SourceEnd End(uint64_t framesRead) const override;
    // The format gives no length of its own: its frames are what the file
    // holds, so a cut file cannot be told from a whole one.
    void NoDeclaredLength(std::string why) { unprovable_ = std::move(why); }

private:
    void Describe(const SF_INFO& info);

    SndFile file_; // empty when the handle is borrowed
    SNDFILE* handle_;
    bool floats_ = false;
    bool anyPosition_ = false;
    std::string unprovable_;
    std::string error_;
    std::vector<float> floatBuffer_;
};

// Opens path through libsndfile: no source when libsndfile does not read it,
// and with checkCut a reason when its header declares more audio than the
// file holds. sndfileRefused is set when libsndfile could not open it at all,
// and also when the file holds more than libsndfile would read of it (chained
// Ogg streams, a WAV of open size beyond 4 GiB), is MPEG audio, whose
// concatenations and header frames FFmpeg reads as players do, or a MIDI
// sample dump, whose packets libsndfile does not check: the FFmpeg reader
// then takes it.
OpenedSource OpenSndSource(const std::string& path, bool checkCut, bool& sndfileRefused);
