// One reading interface for every kind of source: the encode loop and the
// split encoder read any file through it, whichever decoder serves it.
#pragma once

#include "support/FailureKind.h"

#include "SourceEnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SourceLayout {
    uint32_t sampleRate = 0;
    uint32_t channels = 0; // of the frames Read delivers
    uint64_t frames = 0;   // announced; an estimate unless exactLength
    // False where the format only estimates its length (MPEG audio, ADTS, some
    // Matroska): reading then goes on to the decoder's end, and a different
    // count is no failure.
    bool exactLength = true;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    const SourceLayout& Layout() const { return layout_; }

    // What Read returns on a failure: the system could not read the file, or
    // the file's audio is damaged (a decoder error, a file cut short).
    static constexpr int64_t ReadFailure = -1;
    static constexpr int64_t BadAudio = -2;

    // Up to frames frames of interleaved 16-bit PCM in Layout().channels; 0 at
    // the end of the audio, or one of the failures above.
    virtual int64_t Read(int16_t* into, uint32_t frames) = 0;

    // The last failure in words: the system's, the decoder's, or why the
    // source is cut.
    virtual std::string Error() const = 0;

    // A second, independent reader of the same audio from firstFrame on, for a
    // piece of a split encode; null when this source cannot start at any frame
    // sample-exactly (it must be staged first).
    virtual std::unique_ptr<AudioSource> OpenAt(uint64_t firstFrame) const = 0;
    virtual bool ReadsFromAnyPosition() const = 0;

    // What the reader can tell of the file for JudgeSourceEnd once framesRead
    // frames of it were read: after Read returned 0, or after every piece of
    // a split encode read its frames.
    virtual SourceEnd End(uint64_t framesRead) const = 0;

    // What the decoding library said while this source was read, each line
    // naming the file, for zota.log; handed out once.
    virtual std::vector<std::string> TakeMessages() { return {}; }

    // The descriptor the loop names in its progress reports; -1 when none.
    virtual int Handle() const { return -1; }

protected:
    AudioSource() = default;
    SourceLayout layout_;
};

// A source ready to read, or why there is none (naming the cause, not the file).
struct OpenedSource {
    std::unique_ptr<AudioSource> source;
    std::string reason;
    // Without a source: what failed, and the reason as a front end other
    // than the window words it when that differs (no exception class names).
    FailureKind kind = FailureKind::Open;
    std::string detail{};
    // The reader does not read this kind of file (a source may still come
    // with it, read as far as that reader can): the next one in the list may.
    bool passedOn = false;
    // The reader decoded the file into a staged copy first, its progress
    // reported from 0 to half of the copy's bytes.
    bool staged = false;
    // A stop came through the progress while the reader staged the file.
    bool stopped = false;
};
