// The readers the program has, in their order of preference, and the choice
// among them for a given file.
#pragma once

#include "SourceReader.h"

#include <span>
#include <string>

// libsndfile, FFmpeg, WMA, cue sheets, then those of TestSourceReaders.
std::span<const SourceReader* const> SourceReaders();

// Readers a test binary plugs in after the program's own, by defining this
// function; the program defines none (a weak, empty one stands in), so the
// list is fixed when the binary is linked.
std::span<const SourceReader* const> TestSourceReaders();

// The reader that claims path by its name, if any.
const SourceReader* ReaderByName(const std::string& path);

// "<Name> support is not available".
std::string UnavailableText(const SourceReader& reader);

// Why path cannot be read at all: its reader by name lacks its library
// ("WMA support is not available"); empty otherwise.
std::string UnavailableReader(const std::string& path);
