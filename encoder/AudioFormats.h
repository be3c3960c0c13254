// The audio formats a source may have: every major format libsndfile reads,
// with the extensions it gives for it, and WMA through the reader library.
#pragma once

#include <string>
#include <vector>

struct AudioFormat {
    std::string name;                    // as libsndfile names it
    std::vector<std::string> extensions; // lower case, without the dot
};

// In libsndfile's order. The extensions are those of SFC_GET_FORMAT_MAJOR and
// of the simple formats of the same major type (Ogg's "ogg" and "opus"); "mp3"
// is left out, since its MP3 would be the source itself.
std::vector<AudioFormat> SndFileFormats();

// Every extension of SndFileFormats and "wma", sorted, each once.
std::vector<std::string> AudioExtensions();

// "*.ext" and "*.EXT" for each of AudioExtensions, for a case-sensitive scan.
std::vector<std::string> AudioPatterns();
