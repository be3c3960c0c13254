/* wmvcore: a synchronous ASF reader behind COM-style interfaces.
 *
 * WMCreateSyncReader makes a reader; OpenStream hands it the file as an
 * IStream (the reader never opens anything by name). Streams are numbered
 * from 1 in header order; output n (from 0) belongs to stream n + 1. Audio
 * of the WMA family is decoded to interleaved signed 16-bit PCM at the
 * stream's own rate and channel count; every other stream, and audio read
 * compressed, is delivered as the container's packets. Frame numbers of
 * SetRangeByFrame count the video stream's frames from 0; the other streams
 * then start with the first packet read after that frame. At first every
 * stream is selected except that of several audio (or video) streams only
 * the last is.
 *
 * Every method returns an HRESULT and no exception leaves the library. The
 * interface ids below other than the system's own are this library's. */
#pragma once

#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"
#include "platform/com/WaveFormatEx.h"

#if defined(WMVCORE_BUILDING)
#define WMVCORE_API __attribute__((visibility("default")))
#else
#define WMVCORE_API
#endif

// Major types, compared as 16 bytes.
inline constexpr GUID WMMEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010,
                                           {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Video = {0x73646976, 0x0000, 0x0010,
                                           {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Streams of any other kind (ours).
inline constexpr GUID WMMEDIATYPE_Other = {0x7A07A0FF, 0x5E1D, 0x4C0E,
                                           {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr GUID WMMEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010,
                                            {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE,
                                               {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID WMFORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE,
                                            {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Our interface ids.
inline constexpr IID IID_IWMSyncReader = {0x7A07A001, 0x5E1D, 0x4C0E,
                                          {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWMProfile = {0x7A07A002, 0x5E1D, 0x4C0E,
                                       {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWMStreamConfig = {0x7A07A003, 0x5E1D, 0x4C0E,
                                            {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWMMediaProps = {0x7A07A004, 0x5E1D, 0x4C0E,
                                          {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWMOutputMediaProps = {0x7A07A005, 0x5E1D, 0x4C0E,
                                                {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_IWMHeaderInfo = {0x7A07A006, 0x5E1D, 0x4C0E,
                                          {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr IID IID_INSSBuffer = {0x7A07A007, 0x5E1D, 0x4C0E,
                                       {0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Failures of this reader, in the runtime's facility.
inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07D2u);
inline constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);
inline constexpr HRESULT WMV_E_NOT_OPEN = static_cast<HRESULT>(0xC00DF001u);
inline constexpr HRESULT WMV_E_INVALID_DATA = static_cast<HRESULT>(0xC00DF002u);
inline constexpr HRESULT WMV_E_UNSUPPORTED_CODEC = static_cast<HRESULT>(0xC00DF003u);
// The file ends before the data its header announces; reported once the
// samples that are there have been delivered.
inline constexpr HRESULT WMV_E_TRUNCATED = static_cast<HRESULT>(0xC00DF004u);

enum WMT_STREAM_SELECTION : int32_t { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };

enum WMT_ATTR_DATATYPE : int32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// Sample flags of GetNextSample.
inline constexpr uint32_t WM_SF_CLEANPOINT = 0x1;
inline constexpr uint32_t WM_SF_DISCONTINUITY = 0x2;


struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    int64_t AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// pbFormat points into the same caller buffer, just after this record.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    uint32_t cbFormat;
    uint8_t* pbFormat;
};
static_assert(sizeof(void*) != 8 || sizeof(WM_MEDIA_TYPE) == 88);

class INSSBuffer : public IUnknown {
public:
    virtual HRESULT GetLength(uint32_t* length) = 0;
    virtual HRESULT SetLength(uint32_t length) = 0;
    virtual HRESULT GetMaxLength(uint32_t* length) = 0;
    virtual HRESULT GetBuffer(uint8_t** buffer) = 0;
    virtual HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) = 0;

protected:
    ~INSSBuffer() = default;
};

class IWMStreamConfig : public IUnknown {
public:
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(uint16_t* number) = 0;
    virtual HRESULT GetBitrate(uint32_t* bitrate) = 0;

protected:
    ~IWMStreamConfig() = default;
};

class IWMProfile : public IUnknown {
public:
    virtual HRESULT GetStreamCount(uint32_t* count) = 0;
    virtual HRESULT GetStream(uint32_t index, IWMStreamConfig** config) = 0;

protected:
    ~IWMProfile() = default;
};

class IWMMediaProps : public IUnknown {
public:
    virtual HRESULT GetType(GUID* type) = 0;
    // With type null, *size receives the size needed; otherwise *size is the
    // capacity of type (ASF_E_BUFFERTOOSMALL when short) and receives the size.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) = 0;

protected:
    ~IWMMediaProps() = default;
};

class IWMOutputMediaProps : public IWMMediaProps {
protected:
    ~IWMOutputMediaProps() = default;
};

class IWMHeaderInfo : public IUnknown {
public:
    // Stream number 0 names the whole file. With value null, *length receives
    // the value's size in bytes; otherwise *length is the capacity
    // (ASF_E_BUFFERTOOSMALL when short). Strings are UTF-16 with their zero.
    virtual HRESULT GetAttributeByName(uint16_t* streamNumber, const char16_t* name,
                                       WMT_ATTR_DATATYPE* type, uint8_t* value,
                                       uint16_t* length) = 0;

protected:
    ~IWMHeaderInfo() = default;
};

class IWMSyncReader : public IUnknown {
public:
    // Takes a reference of the stream until Close or the reader's release.
    virtual HRESULT OpenStream(IStream* stream) = 0;
    virtual HRESULT Close() = 0;
    // Times in 100 ns units; duration 0 reads to the end.
    virtual HRESULT SetRange(uint64_t start, int64_t duration) = 0;
    // Frame count 0 reads to the end.
    virtual HRESULT SetRangeByFrame(uint16_t streamNumber, uint64_t firstFrame,
                                    int64_t frameCount) = 0;
    // streamNumber 0 reads any selected stream. The sample is the caller's
    // reference. NS_E_NO_MORE_SAMPLES at the end.
    virtual HRESULT GetNextSample(uint16_t streamNumber, INSSBuffer** sample,
                                  uint64_t* sampleTime, uint64_t* duration, uint32_t* flags,
                                  uint32_t* outputNumber, uint16_t* sampleStreamNumber) = 0;
    virtual HRESULT SetStreamsSelected(uint16_t count, const uint16_t* streamNumbers,
                                       const WMT_STREAM_SELECTION* selections) = 0;
    virtual HRESULT GetStreamSelected(uint16_t streamNumber,
                                      WMT_STREAM_SELECTION* selection) = 0;
    virtual HRESULT SetReadStreamSamples(uint16_t streamNumber, int32_t compressed) = 0;
    virtual HRESULT GetReadStreamSamples(uint16_t streamNumber, int32_t* compressed) = 0;
    virtual HRESULT GetOutputCount(uint32_t* outputs) = 0;
    virtual HRESULT GetOutputProps(uint32_t outputNumber, IWMOutputMediaProps** props) = 0;
    virtual HRESULT GetOutputNumberForStream(uint16_t streamNumber, uint32_t* outputNumber) = 0;
    virtual HRESULT GetStreamNumberForOutput(uint32_t outputNumber, uint16_t* streamNumber) = 0;

protected:
    ~IWMSyncReader() = default;
};

extern "C" {
// certificate must be null and rights 0 (no DRM). *reader receives the new
// reader with one reference, or null on failure.
WMVCORE_API HRESULT WMCreateSyncReader(IUnknown* certificate, uint32_t rights,
                                       IWMSyncReader** reader);
}
