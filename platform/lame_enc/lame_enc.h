/* BladeEnc-style MP3 encoder interface over libmp3lame.
 *
 * One stream per file: beInitStream, beEncodeChunk for each chunk,
 * beDeinitStream for the last frames, beCloseStream. Every function returns
 * BE_ERR_SUCCESSFUL (0) on success and one of the other BE_ERR_ codes on
 * failure. Buffers passed in belong to the caller and are only used during
 * the call. Streams are independent: several may run at once on different
 * threads. */
#pragma once

#include <stdint.h>

#if defined(LAME_ENC_BUILDING)
#define LAME_ENC_API __attribute__((visibility("default")))
#else
#define LAME_ENC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;

#define BE_ERR_SUCCESSFUL 0x00000000u
#define BE_ERR_INVALID_FORMAT 0x00000001u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 0x00000002u
#define BE_ERR_NO_MORE_HANDLES 0x00000003u
#define BE_ERR_INVALID_HANDLE 0x00000004u
#define BE_ERR_BUFFER_TOO_SMALL 0x00000005u

#define BE_CONFIG_MP3 0u
#define BE_CONFIG_LAME 256u

#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

/* nPreset values of this layer: 0 or anything unknown means the encoder's defaults. */
#define LQP_NORMAL_QUALITY 1
#define LQP_HIGH_QUALITY 2
#define LQP_LOW_QUALITY 3
#define LQP_VOICE 4

/* Opaque stream handle. */
typedef struct be_stream* HBE_STREAM;

/* No gaps in either block; 4-byte packing keeps them aligned for their
 * 32-bit fields without changing a single offset. */
#pragma pack(push, 4)

/* The LAME configuration block: 328 bytes, little-endian, no gaps. Flags are
 * 32-bit, non-zero true. */
typedef struct BE_LHV1 {
    uint32_t dwStructVersion;
    uint32_t dwStructSize;
    uint32_t dwSampleRate;   /* Hz of the PCM input */
    uint32_t dwReSampleRate; /* 0: encoder's choice */
    int32_t nMode;           /* BE_MP3_MODE_ */
    uint32_t dwBitrate;      /* kbit/s; minimum when VBR, 0: LAME's own */
    uint32_t dwMaxBitrate;   /* kbit/s, VBR; 0: no maximum */
    int32_t nPreset;         /* LQP_ */
    uint32_t dwMpegVersion;
    uint32_t dwPsyModel;
    uint32_t dwEmphasis;
    int32_t bPrivate;
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
    int32_t bWriteVBRHeader;
    int32_t bEnableVBR;
    int32_t nVBRQuality; /* 0 best .. 9 worst */
    uint32_t dwVbrAbr_bps;
    int32_t nVbrMethod;
    int32_t bNoRes;
    int32_t bStrictIso;
    uint16_t nQuality;
    uint8_t btReserved[238];
} BE_LHV1;

/* What beInitStream takes: the config kind word, then the block. */
typedef struct BE_CONFIG {
    uint32_t dwConfig; /* BE_CONFIG_LAME */
    BE_LHV1 LHV1;
} BE_CONFIG;

#pragma pack(pop)
#pragma pack(push, 1)

typedef struct BE_VERSION {
    uint8_t byDLLMajorVersion;
    uint8_t byDLLMinorVersion;
    uint8_t byMajorVersion; /* engine */
    uint8_t byMinorVersion;
    uint8_t byDay;
    uint8_t byMonth;
    uint16_t wYear;
    char zHomepage[129];
    uint8_t byAlphaLevel;
    uint8_t byBetaLevel;
    uint8_t byMMXEnabled;
    uint8_t btReserved[125];
} BE_VERSION;

#pragma pack(pop)

/* Fills *version: this layer's version (DLL fields), libmp3lame's major.minor
 * (engine fields), the layer's release date and LAME's home page.
 * Failure: a null version gives BE_ERR_INVALID_FORMAT_PARAMETERS. */
LAME_ENC_API BE_ERR beVersion(BE_VERSION* version);

/* Opens a stream for config (kind BE_CONFIG_LAME). On success *samples is the
 * number of 16-bit samples per chunk (all channels counted: 1152 per channel,
 * 1 channel in mono mode, else 2, interleaved), *bufferSize the minimum size of
 * the output buffer, *stream the handle, which the caller releases with
 * beCloseStream. A valid rate the output cannot carry is lowered, not refused.
 * Failure, with *stream null: a null pointer, nMode outside 0..3, a sample rate
 * of 0 or a bit rate (dwBitrate unless it is a VBR minimum of 0, or a non-zero
 * VBR dwMaxBitrate) that is not a layer III rate, or a rate the encoder
 * refuses, give
 * BE_ERR_INVALID_FORMAT_PARAMETERS; a kind other than BE_CONFIG_LAME
 * BE_ERR_INVALID_FORMAT; no memory BE_ERR_NO_MORE_HANDLES. */
LAME_ENC_API BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples,
                                 uint32_t* bufferSize, HBE_STREAM* stream);

/* Encodes count interleaved samples (at most one chunk); *written receives the
 * MP3 bytes placed in output, which holds at least bufferSize bytes.
 * Failure: an unknown, closed or already flushed stream gives
 * BE_ERR_INVALID_HANDLE; a null output or written, a null pcm with samples,
 * or more than one chunk BE_ERR_INVALID_FORMAT_PARAMETERS. */
LAME_ENC_API BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t count, const int16_t* pcm,
                                  uint8_t* output, uint32_t* written);

/* Flushes the last frames into output; *written may be 0. A stream is flushed
 * once. Failure: as beEncodeChunk. */
LAME_ENC_API BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* written);

/* Releases the stream and everything it holds.
 * Failure: a null or unknown handle gives BE_ERR_INVALID_HANDLE. */
LAME_ENC_API BE_ERR beCloseStream(HBE_STREAM stream);

/* Rewrites the VBR header frame at the start of the closed MP3 file at path
 * with the final figures of the last stream that this thread closed, when that
 * stream was configured with bWriteVBRHeader.
 * Failure, with the file left as it was: no such stream closed on this thread
 * (none asked for, not flushed, closed without beDeinitStream, or frames too
 * small to hold a header) gives BE_ERR_INVALID_HANDLE; a null path, a file
 * that cannot be opened for writing or that does not start with that stream's
 * header frame BE_ERR_INVALID_FORMAT_PARAMETERS. */
LAME_ENC_API BE_ERR beWriteVBRHeader(const char* path);

#ifdef __cplusplus
}
#endif
