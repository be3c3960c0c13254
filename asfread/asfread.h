/* asfread: decodes Windows Media Audio files and hands the PCM to a callback.
 *
 * One use is a cycle on one thread: asfread_Init, optionally
 * asfread_SetParams, asfread_Open, queries or asfread_ReadSamples,
 * optionally asfread_Close, asfread_DeInit. The library holds one reader for
 * the whole process, so cycles must not overlap. Every function returns an
 * HRESULT (negative is failure) and no exception leaves it. Paths and names
 * belong to the caller and are read only during the call. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#if defined(ASFREAD_BUILDING)
#define ASFREAD_API __attribute__((visibility("default")))
#else
#define ASFREAD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called once after every sample fetch: with the sample's bytes (valid only
 * during the call, owned by the library), or with NULL and 0 when the fetch
 * ended the read. Return 1 to stop reading, anything else to go on. */
typedef int32_t (*asfread_SampleCallback)(const uint8_t* data, uint32_t length);

/* Initialises COM on this thread and creates the reader, which the library
 * owns until asfread_DeInit; a reader left by an earlier cycle goes first.
 * Returns COM's result: S_OK, S_FALSE when already initialised, or COM's
 * failure. Without memory for the reader, later calls give
 * CO_E_NOTINITIALIZED. */
ASFREAD_API int32_t asfread_Init(void);

/* Destroys the reader with everything it holds and uninitialises COM once.
 * Always S_OK. */
ASFREAD_API int32_t asfread_DeInit(void);

/* Opens the local file at path (UTF-8) and learns its streams; the library
 * keeps the file open until asfread_DeInit. Failure: NULL, "" and paths
 * starting with "http" in any case give E_INVALIDARG; no reader
 * CO_E_NOTINITIALIZED; a file that cannot be opened or is not ASF the
 * reader's failure (negative). */
ASFREAD_API int32_t asfread_Open(const char* path);

/* Closes the sync reader if one is held; the file stays open until DeInit.
 * S_OK also when nothing is open. Failure: no reader CO_E_NOTINITIALIZED, or
 * the reader's own result, and the reader is kept for a later Close. */
ASFREAD_API int32_t asfread_Close(void);

/* Stores the range (milliseconds, or video frames when byFrame) and the stream
 * choices for the next asfread_ReadSamples. Failure: end != 0 && end <= start
 * gives E_INVALIDARG and stores nothing; no reader CO_E_NOTINITIALIZED. */
ASFREAD_API int32_t asfread_SetParams(uint32_t start, uint32_t end, int32_t compressed,
                                      int32_t audioOn, int32_t videoOn, int32_t byFrame);

/* Reads every sample of the selected streams into callback. S_OK at the end
 * of the file; a stop returns the result of the fetch it answered: S_OK, or
 * NS_E_NO_MORE_SAMPLES when it stopped on the end call. Failure: a NULL callback
 * E_POINTER; no asfread_Open yet E_UNEXPECTED, and after one that failed the
 * reader's result (0xC00DF001, nothing open); no reader CO_E_NOTINITIALIZED;
 * a read or decode error the reader's result (negative), after the
 * callback's end call. */
ASFREAD_API int32_t asfread_ReadSamples(asfread_SampleCallback callback);

/* Copies at most *length bytes of the last output's format block (a
 * WAVEFORMATEX for audio) into destination, owned by the caller, when it is
 * not NULL, and sets *length to the block's full size. Failure: a NULL
 * length E_POINTER; no asfread_Open yet E_UNEXPECTED; no output format
 * E_FAIL; no reader CO_E_NOTINITIALIZED. */
ASFREAD_API int32_t asfread_GetOutputParams(void* destination, uint32_t* length);

/* Copies the raw value of the file-level attribute name (UTF-16, zero
 * terminated) into destination, owned by the caller, which must hold it
 * whole, and sets *length to its size in bytes; a NULL destination only asks
 * for the size. Failure: a NULL name or length E_POINTER; no asfread_Open
 * yet E_UNEXPECTED; an unknown attribute ASF_E_NOTFOUND; no reader
 * CO_E_NOTINITIALIZED. */
ASFREAD_API int32_t asfread_GetHeaderAttr(const char16_t* name, void* destination,
                                          uint16_t* length);

/* Reserved: always 0. */
ASFREAD_API int32_t asfread_GetStreamNumbers(void);

#ifdef __cplusplus
}
#endif
