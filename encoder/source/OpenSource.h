// Which reader serves a file, decided once for the encode and the probe alike:
// libsndfile where it reads the format, else the FFmpeg libraries. ".wma"
// files are staged through wmaexmain instead.
#pragma once

#include "AudioSource.h"

#include <string>

// Probe: what the file announces is enough, a cut one is still described
// (its encode fails); Encode: a file that is plainly cut gives no source.
enum class SourceUse { Probe, Encode };

// The source of path ready to read from its first frame, or why there is
// none, in words (not naming the file). Never raises for a bad file.
OpenedSource OpenAudioSource(const std::string& path, SourceUse use = SourceUse::Encode);
