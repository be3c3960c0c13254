// The cue sheet a FLAC may carry inside: a CUESHEET metadata block (what
// metaflac --import-cuesheet-from writes) or a CUESHEET Vorbis comment.
#pragma once

#include "CueSheet.h"

#include <string>

enum class FlacCue { None, Found, Broken };

struct FlacCueRead {
    FlacCue found = FlacCue::None;
    CueParse parse; // with Found; for Broken its error
};

// The comment's sheet when there is one (it has the titles), else the
// block's; its one file is the FLAC itself. A file that is no FLAC, or has
// neither, is None. Reads the metadata only, within bounds.
FlacCueRead ReadFlacCueSheet(const std::string& path);
