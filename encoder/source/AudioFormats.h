// The audio formats a source may have, as the readers of the list claim them:
// every major format libsndfile reads, those FFmpeg's libraries read beyond
// them, and WMA through the reader library. The one list behind the file
// dialog, every folder scan and the MIME types the desktop files announce.
#pragma once

#include <string>
#include <vector>

// Other: a reader beyond the program's own three.
enum class FormatReader { SndFile, Ffmpeg, Wma, Other };

struct AudioFormat {
    std::string name;                    // libsndfile's name for its own formats
    std::vector<std::string> extensions; // lower case, without the dot
    FormatReader reader = FormatReader::SndFile;
    // The shared MIME types its files have, those the desktop offers ZOTA for.
    std::vector<std::string> mimeTypes;
};

// In libsndfile's order. The extensions are those of SFC_GET_FORMAT_MAJOR and
// of the simple formats of the same major type (Ogg's "ogg" and "opus"); "mp3"
// is left out, since its MP3 would be the source itself. libsndfile names no
// MIME types: they come from a table of the program's by major format.
std::vector<AudioFormat> SndFileFormats();

// The formats read through FFmpeg (MP4 and Matroska audio, WavPack, AC-3, ...,
// and the soundtrack of a film), whose extensions libsndfile does not claim.
std::vector<AudioFormat> FfmpegFormats();

// The formats of every reader in the list's order (SndFileFormats,
// FfmpegFormats, then WMA): every format a source may have.
std::vector<AudioFormat> SourceFormats();

// Every MIME type of SourceFormats, in their order, each once.
std::vector<std::string> SourceMimeTypes();

// Every extension of SourceFormats, sorted, each once.
std::vector<std::string> AudioExtensions();

// True when path's extension, in any case, is one of AudioExtensions.
bool HasAudioExtension(const std::string& path);

// "*.ext" and "*.EXT" for each of AudioExtensions, for a case-sensitive scan.
std::vector<std::string> AudioPatterns();
