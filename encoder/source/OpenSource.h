// Which reader serves a file, decided once for the encode and the probe alike
// from the list of readers: the one that claims it by its name (".wma"), else
// libsndfile where it reads the format, else the FFmpeg libraries.
#pragma once

#include "SourceReader.h"

#include <string>

// The source of path ready to read from its first frame, or why there is
// none, in words (not naming the file). Never raises for a bad file. A reader
// that stages the file reports through progress (see SourceReader::Open).
OpenedSource OpenAudioSource(const std::string& path, SourceUse use = SourceUse::Encode,
                             const TEncodeProgressEvent& progress = {});

// The readers that look at what the file holds only, never at its name.
OpenedSource OpenByContent(const std::string& path, SourceUse use);
