// A source that cannot be read from any position, decoded once into a
// temporary PCM file on a thread of its own, so that the pieces of a split
// encode read it from there, each as soon as its part is staged.
#pragma once

#include "AudioSource.h"
#include "encoder/MP3export.h"

#include <memory>
#include <thread>

class SourceStaging {
public:
    // Starts reading source, which must outlive this, to its end into a
    // temporary PCM file. Raises EEncodeFailed when the file cannot be made.
    explicit SourceStaging(AudioSource& source);
    // Stops the staging wherever it is and waits for it; the file goes with
    // the last of its readers.
    ~SourceStaging();
    SourceStaging(const SourceStaging&) = delete;
    SourceStaging& operator=(const SourceStaging&) = delete;

    // The copy as it grows, for the split to plan on the length the source
    // announces: its pieces (OpenAt) wait for the frames they read, read fewer
    // past the staging's end and fail once it failed or stopped.
    std::unique_ptr<AudioSource> Growing() const;
    // Any thread: the staging ends at its next block and its readers return.
    void Stop();

    // Waits for the end, reporting from 0 to half of the copy's 16-bit PCM
    // bytes; the copy, readable from any frame and as proven as the reading
    // of its source. Null when a stop came (through the progress or Stop).
    // Raises EEncodeFailed for a decoder error, a source that ends before its
    // exact length, holds no audio or is not found complete, and a temporary
    // file that cannot be written (a full temporary folder is never a shorter
    // source); Exception with the loop's read text when the system cannot
    // read the source.
    std::unique_ptr<AudioSource> Finish(const TEncodeProgressEvent& progress = {});

    struct Shared;

private:
    void Stage(AudioSource& source);

    std::shared_ptr<Shared> shared_;
    SourceLayout announced_;
    std::thread thread_;
};
