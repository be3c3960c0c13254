// The FFmpeg source: every file libsndfile does not read in which the FFmpeg
// libraries find an audio stream (MP4/M4A, Matroska/WebM, WavPack, APE, TTA,
// raw AC-3/DTS/ADTS/MPEG audio, the first soundtrack of a video, ...), decoded
// to 16-bit PCM with more than two channels mixed to stereo by
// libswresample's standard matrix.
#pragma once

#include "encoder/source/AudioSource.h"

#include <string>

// The source of path, or why there is none in words. checkCut: a container
// whose header declares more than the file holds gives no source. decodeAhead:
// from the first Read on, a thread of the source's own decodes a few blocks
// ahead of its reader (the same PCM, the same end and failures). recognised
// is false when no FFmpeg demuxer took the file at all. Never raises for a bad
// file. Loads the media module on first use; without it, no source and a
// reason naming the module.
OpenedSource OpenFfmpegSource(const std::string& path, bool checkCut, bool decodeAhead,
                              bool& recognised);

namespace media {
// The same, inside the media module.
OpenedSource OpenFfmpegSource(const std::string& path, bool checkCut, bool decodeAhead,
                              bool& recognised);
} // namespace media
