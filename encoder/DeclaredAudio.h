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
// BW64 WAV, Sony Wave64, AIFF and AIFC, CAF, Sun/NeXT AU): the declared and
// held sizes when the file holds less than declared. Nothing for a whole file,
// a size left open by a writer that could not go back (0 or all ones), a file
// of another kind, or a header too damaged to tell (libsndfile judges those).
// Reads fd with pread only: its position is left as it was.
std::optional<DeclaredAudio> FindCutAudio(int fd);
