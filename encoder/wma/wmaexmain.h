// WMA operations over the asfread library: formats, durations, size
// estimates, and the staging that turns a WMA source into an MP3 through a
// temporary PCM file. Every library cycle holds AsfreadCycleMutex().
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/MP3export.h"
#include "platform/com/WaveFormatEx.h"

#include <cstdint>
#include <memory>
#include <string>

struct TSourceInfo;

// Decode progress: bytes decoded so far, the expected total, and a stop request.
using TDecodeProgressProc = void (*)(uint64_t total, uint64_t estimate, bool& stop);

// Paths are UTF-8. Every operation but DecodeWmaToFile raises EOleSysError for
// a failed library result, and for a missing library or entry point.
void GetWmaFormat(const std::string& path, WAVEFORMATEX& format);
void GetWmaSourceInfo(const std::string& path, TSourceInfo& info);
uint32_t GetWmaSampleRate(const std::string& path);
// Milliseconds.
uint32_t GetWmaDuration(const std::string& path);
// Decoded bytes of the whole seconds of the file.
uint64_t EstimateWmaPcmSize(const std::string& path);

// Appends the decoded PCM of path to file (a writable descriptor). Never
// raises: a failure is reported through ReportError as "<class>: <message>",
// and what was written before it stays.
void DecodeWmaToFile(const std::string& path, int file, TDecodeProgressProc progress) noexcept;

// Decodes source to a temporary file (progress from 0 to half), then encodes
// that into output (from half to the end). False when a stop was asked for, or
// when the encoder refuses the configuration. A failed decode, a decode that
// delivered nothing and a temporary file that cannot be made or written raise
// EEncodeFailed with the cause: what was decoded before a failure is never
// passed off as the whole file. Errors of the encode loop reach the caller;
// the temporary file is gone on every way out.
bool EncodeWmaFile(const std::string& source, int output, const TEncodeProgressEvent& progress,
                   TEncoderConfig config);

// The staging alone: the decoded PCM of source as a source readable from any
// frame, whose temporary file goes with it; null when a stop was asked for.
// Raises as EncodeWmaFile.
std::unique_ptr<AudioSource> StageWmaFile(const std::string& source,
                                          const TEncodeProgressEvent& progress);

// Progress for the encode of a staged source: from half to the end, after a
// staging that reported from 0 to half of the same bytes.
TEncodeProgressEvent AfterStaging(const TEncodeProgressEvent& progress, uint64_t stagedBytes);

// The message of a failed library result: the system's text where one exists,
// else "OLE error %.8x".
std::string OleErrorMessage(int32_t result);
// Raises EOleSysError for a negative result.
void OleCheck(int32_t result);
