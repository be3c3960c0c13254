// The encode loops: 16-bit PCM from an open source into MP3 bytes on an open
// output, through one lame_enc stream per call.
#pragma once

#include "encoder/source/AudioSource.h"
#include "EncoderConfig.h"
#include "encoder/loudness/ReplayGain.h"

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>

// The encode loop's failure texts, as the window shows them; other front ends
// tell them apart by these.
namespace EncodeLoopText {
inline constexpr const char* ReadFailed = "Erreur de lecture";
inline constexpr const char* EncodeFailed = "Echec de l'encodage";
inline constexpr const char* WriteFailed = "Erreur d'écriture";
inline constexpr const char* FlushFailed = "Echec à la sortie";
inline constexpr const char* LastWriteFailed = "Erreur à la dernière écriture";
} // namespace EncodeLoopText

// Called every 128 chunks on the encoding thread. position and total count the
// source's 16-bit PCM bytes, in 64 bits so that no length is cut short; the handles are the loop's own, for information
// (-1 for a libsndfile input). Setting stop asks the loop to finish early. An
// empty function means no reports and no way to stop.
using TEncodeProgressEvent = std::function<void(uint64_t position, uint64_t total,
                                                int inputHandle, int outputHandle, bool& stop)>;

// Encodes the PCM after the 44-byte WAV header of inputHandle (read from there
// to its end) into outputHandle at its current position. The header's channel
// count, when it is a canonical 16-bit PCM header, decides how the samples are
// fitted to the configured mode; otherwise they are taken as the mode's layout.
// True when everything was encoded and flushed; false when stopped (the output
// holds a shorter but complete MP3) or when the encoder refused the
// configuration (nothing read or written). Raises Exception on read, encode or
// write failures, after closing the stream, and EEncodeFailed when the input
// ends before the length it announced (the output then holds a shorter,
// valid MP3). Both handles stay the caller's.
bool EncodeWaveFile(int inputHandle, int outputHandle, const TEncoderConfig& config,
                    const TEncodeProgressEvent& onProgress);

// Same for a handle just opened by sf_open for reading and the info it filled;
// a source that announces no frames at all raises EEncodeFailed.
bool EncodeSndFile(SNDFILE* sndFile, int outputHandle, const SF_INFO& info,
                   const TEncodeProgressEvent& onProgress, const TEncoderConfig& config);

// What reading a whole source showed its caller.
struct SourceReading {
    uint64_t delivered = 0; // 16-bit PCM bytes encoded
    // Complete as far as the file can be read, but its reader cannot prove
    // it (why, in words): such a source is never deleted. Empty: proven.
    std::string unproven;
};

// The same for any source, read from where it stands. A source that only
// estimates its length is read to its decoder's end: a different count is no
// failure, no audio at all is. At the end the reader's report is judged by
// JudgeSourceEnd: a file it does not find complete (a decoder error, less
// than declared, bytes nobody read) raises EEncodeFailed with the cause.
// reading, when given, receives what was delivered and whether it was proven.
// loudness, when given, receives a meter of what went into the encoder.
bool EncodeSource(AudioSource& source, int outputHandle, const TEncodeProgressEvent& onProgress,
                  const TEncoderConfig& config, SourceReading* reading = nullptr,
                  TrackLoudness* loudness = nullptr);

// How one file may be split across encoders.
struct SplitOptions {
    unsigned threads = 1;          // 1: one stream
    double minPieceSeconds = 20.0; // shorter pieces are not worth their priming
    // When given, receives the pieces' loudness meters of a whole split encode.
    TrackLoudness* loudness = nullptr;
    // More threads than threads the encode may take as they come free (the
    // last file of a run while others end): pieces are planned for reach,
    // and more, asked as the encode goes, grants up to wanted of them.
    unsigned reach = 0;
    std::function<unsigned(unsigned wanted)> more{};
    // On a piece's thread that has no piece left while others run on: its
    // thread may go to another file.
    std::function<void()> done{};
    // When given, receives whether the whole file was proven complete.
    SourceReading* reading = nullptr;
};

enum class SplitEncodeResult {
    NotSplit, // nothing read or written: encode it as one stream
    Whole,    // complete, the header frame written at the output's start position
    Stopped,  // a stop was asked for; the output holds no usable MP3
    Refused,  // the encoder refused the configuration; nothing written
};

// EncodeSndFile's work on up to options.threads encoders at once, each piece
// read through its own reader from source.OpenAt. NotSplit when the source is
// too short for pieces of options.minPieceSeconds, only estimates its length,
// or cannot be read from a given position (it is then staged first, or
// encoded as one stream). Raises as EncodeSource; a failure in any piece fails
// the whole file.
SplitEncodeResult EncodeSourceSplit(const AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& onProgress,
                                    const TEncoderConfig& config, const SplitOptions& options);

// The same without judging the source's end once its pieces are read, for a
// caller that proves the source otherwise (a copy staged while the pieces
// read it); options.reading is left to it.
SplitEncodeResult EncodeSplitPieces(const AudioSource& source, int outputHandle,
                                    const TEncodeProgressEvent& onProgress,
                                    const TEncoderConfig& config, const SplitOptions& options);
