// The calls the media module (libzota_media.so: FFmpeg and TagLib) offers, as
// the module defines them and the program's loader finds them.
#pragma once

#include "encoder/source/AudioSource.h"
#include "encoder/tags/SourceTags.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Raised whenever the table below changes its meaning.
inline constexpr int MediaEntriesVersion = 4;

struct MediaEntries {
    int version;
    // Sizes of what crosses the boundary, so a module of another build is refused.
    size_t entriesSize;
    size_t tagsSize;
    size_t openedSize;
    OpenedSource (*openFfmpegSource)(const std::string& path, bool checkCut, bool decodeAhead,
                                     bool& recognised);
    SourceTags (*readSourceTags)(const std::string& path);
    std::string (*writeMp3Tags)(const std::string& mp3Path, const SourceTags& tags,
                                const Mp3TagOptions& options);
    // On a private copy of a finished MP3, which the caller renames into place.
    std::string (*addTagEntriesInPlace)(const std::string& path,
                                        const std::vector<std::pair<std::string, std::string>>& entries);
    // How the MP3's ID3 tags differ from those written from tags with
    // options (with gainFromFile, its own ReplayGain frames count as
    // written); empty when they are equal, frame by frame. For tags to write.
    std::string (*compareMp3Tags)(const std::string& path, const SourceTags& tags,
                                  const Mp3TagOptions& options, bool gainFromFile);
};

// The module's one exported symbol: extern "C" const MediaEntries* zota_media_entries().
inline constexpr const char* MediaEntriesSymbol = "zota_media_entries";
inline constexpr const char* MediaModuleFile = "libzota_media.so";

// The same calls made inside the module, for it and for the tests and
// fuzzers that link its code directly.
namespace media {
SourceTags ReadSourceTags(const std::string& path);
std::string WriteMp3Tags(const std::string& mp3Path, const SourceTags& tags, const Mp3TagOptions& options);
// The entries AddTagEntries adds, written into the file at path itself, which
// nobody else may have open: the program's copy of the MP3. The reason of a
// failure, without the path; empty on success.
std::string AddTagEntriesInPlace(const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& entries);
std::string CompareMp3Tags(const std::string& path, const SourceTags& tags, const Mp3TagOptions& options,
                           bool gainFromFile);
} // namespace media
