// Whether a source's header declares more audio than the file holds: libsndfile
// shortens a cut file's frame count without a word, so a half-copied WAV
// would otherwise pass for a whole one.
#pragma once

#include <cstdint>
#include <optional>

struct DeclaredAudio {
    uint64_t declared = 0; // bytes of audio the header declares
    uint64_t held = 0;     // bytes of them the file holds
};

// For the containers whose header gives the audio's size (RIFF, RIFX, RF64 and
// BW64 WAV, Sony Wave64, AIFF and AIFC, CAF, Sun/NeXT AU; ISO media (MP4,
// M4A) by its top-level boxes, Matroska/WebM by its segment, Ogg by its
// pages): the declared and
// held sizes when the file holds less than declared. Nothing for a whole file,
// a size left open by a writer that could not go back (0 or all ones), a file
// of another kind, or a header too damaged to tell (libsndfile judges those).
// Reads fd with pread only: its position is left as it was.
std::optional<DeclaredAudio> FindCutAudio(int fd);

// For MPEG audio (MP1, MP2, MP3), whose length no header gives: walks the
// frames after any ID3v2 tag and reports the last one when the file ends
// inside it (declared: its length; held: what the file has of it). Nothing
// when the frames end whole, or where a tag or other data follows them.
std::optional<DeclaredAudio> FindCutMpegFrame(int fd);
