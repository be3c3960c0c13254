/* Both public C interfaces as a C11 program sees them: the headers compile as
 * C, the records have their published layout, and every entry point answers
 * through its shared library with the documented result codes. */
#include "asfread/asfread.h"
#include "platform/lame_enc/lame_enc.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The records are read byte for byte by callers built elsewhere. */
#define FIELD_AT(field, offset)                                                     \
    _Static_assert(offsetof(BE_LHV1, field) == (offset), #field " in BE_LHV1");     \
    _Static_assert(offsetof(BE_CONFIG, LHV1) + offsetof(BE_LHV1, field) == (offset) + 4, \
                   #field " in BE_CONFIG")
/* Each line checks a field twice at compile time: in BE_LHV1 itself and in BE_CONFIG, where it
   lies four bytes further on behind dwConfig. So dwBitrate at 20 must also be found at 24. */
FIELD_AT(dwStructVersion, 0);
FIELD_AT(dwStructSize, 4);
FIELD_AT(dwSampleRate, 8);
FIELD_AT(dwReSampleRate, 12);
FIELD_AT(nMode, 16);
FIELD_AT(dwBitrate, 20);
FIELD_AT(dwMaxBitrate, 24);
FIELD_AT(nPreset, 28);
FIELD_AT(dwMpegVersion, 32);
FIELD_AT(dwPsyModel, 36);
FIELD_AT(dwEmphasis, 40);
FIELD_AT(bPrivate, 44);
FIELD_AT(bCRC, 48);
FIELD_AT(bCopyright, 52);
FIELD_AT(bOriginal, 56);
FIELD_AT(bWriteVBRHeader, 60);
FIELD_AT(bEnableVBR, 64);
FIELD_AT(nVBRQuality, 68);
FIELD_AT(dwVbrAbr_bps, 72);
FIELD_AT(nVbrMethod, 76);
FIELD_AT(bNoRes, 80);
FIELD_AT(bStrictIso, 84);
FIELD_AT(nQuality, 88);
/* Directly after the two bytes of nQuality, with no padding between. */
FIELD_AT(btReserved, 90);
_Static_assert(offsetof(BE_CONFIG, dwConfig) == 0, "dwConfig");
_Static_assert(offsetof(BE_CONFIG, LHV1) == 4, "LHV1");
_Static_assert(sizeof(BE_LHV1) == 328, "BE_LHV1 size");
/* Exactly 4 + 328, so nothing may be added after the inner record. */
_Static_assert(sizeof(BE_CONFIG) == 332, "BE_CONFIG size");
_Static_assert(offsetof(BE_VERSION, byDLLMajorVersion) == 0, "byDLLMajorVersion");
_Static_assert(offsetof(BE_VERSION, byDLLMinorVersion) == 1, "byDLLMinorVersion");
_Static_assert(offsetof(BE_VERSION, byMajorVersion) == 2, "byMajorVersion");
_Static_assert(offsetof(BE_VERSION, byMinorVersion) == 3, "byMinorVersion");
_Static_assert(offsetof(BE_VERSION, byDay) == 4, "byDay");
_Static_assert(offsetof(BE_VERSION, byMonth) == 5, "byMonth");
_Static_assert(offsetof(BE_VERSION, wYear) == 6, "wYear");
_Static_assert(offsetof(BE_VERSION, zHomepage) == 8, "zHomepage");
/* The text field before it starts at 8 and so takes 129 bytes. */
_Static_assert(offsetof(BE_VERSION, byAlphaLevel) == 137, "byAlphaLevel");
_Static_assert(offsetof(BE_VERSION, byBetaLevel) == 138, "byBetaLevel");
_Static_assert(offsetof(BE_VERSION, byMMXEnabled) == 139, "byMMXEnabled");
_Static_assert(offsetof(BE_VERSION, btReserved) == 140, "btReserved");
/* An odd size for a record with the two-byte field wYear is possible only without padding at the
   end, so this fails if the packing is lost. */
_Static_assert(sizeof(BE_VERSION) == 265, "BE_VERSION size");
/* C11 promises only at least 16 bits, while the attribute names below are passed as 16-bit units. */
_Static_assert(sizeof(char16_t) == 2, "UTF-16 names");

/* Failed checks add up here and don't stop the run; main turns the total into the exit code. */
static int failures;

/* The condition is evaluated exactly once and in every build, so the library calls written inside
   it do take place. The do and while make the macro a single statement. */
#define EXPECT(condition)                                                          \
    do {                                                                           \
        if (!(condition)) {                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                            \
        }                                                                          \
    } while (0)

#define S_OK_ 0
/* The casts make the failure codes negative, as the calls return them. */
#define E_INVALIDARG_ ((int32_t)0x80070057u)
#define CO_E_NOTINITIALIZED_ ((int32_t)0x800401F0u)
#define ASF_E_NOTFOUND_ ((int32_t)0xC00D07F0u)

/* A static, since the callback has no context argument. It is never reset, so it holds the total
   of one read. */
static uint64_t decodedBytes;

static int32_t CountSample(const uint8_t* data, uint32_t length)
{
    if (data != NULL)
        decodedBytes += length;
    /* Zero asks for the next sample. The closing call has null data and adds nothing to the total. */
    return 0;
}

/* Goes through one library cycle in order, with calls that must be refused before, within and
   after it. The file named must be readable and contain audio. */
static void Asfread(const char* wma)
{
    /* Before Init there is no reader. */
    uint32_t formatLength = 0;
    EXPECT(asfread_GetOutputParams(NULL, &formatLength) == CO_E_NOTINITIALIZED_);
    EXPECT(asfread_GetStreamNumbers() == 0);

    /* Accepts any success code, including S_FALSE for a thread that is already initialised. */
    EXPECT(asfread_Init() >= 0);
    /* An end equal to the start is refused. The next call sets the range to the whole file, which
       the read below relies on. */
    EXPECT(asfread_SetParams(5, 5, 0, 1, 0, 0) == E_INVALIDARG_);
    EXPECT(asfread_SetParams(0, 0, 0, 1, 0, 0) == S_OK_);
    EXPECT(asfread_Open(NULL) == E_INVALIDARG_);
    EXPECT(asfread_Open("") == E_INVALIDARG_);
    EXPECT(asfread_Open("HTTP://example.org/a.wma") == E_INVALIDARG_);
    EXPECT(asfread_Open(wma) == S_OK_);

    /* A null destination asks for the size only; the second call copies, with the capacity passed
       in. */
    EXPECT(asfread_GetOutputParams(NULL, &formatLength) == S_OK_);
    EXPECT(formatLength >= 18);
    unsigned char format[18];
    uint32_t capacity = sizeof format;
    EXPECT(asfread_GetOutputParams(format, &capacity) == S_OK_);
    /* The format tag is the first two bytes, low byte first, so the value 1 reads as 1, 0. */
    EXPECT(format[0] == 1 && format[1] == 0); /* PCM */

    uint64_t duration = 0;
    uint16_t length = 0;
    EXPECT(asfread_GetHeaderAttr(u"Duration", &duration, &length) == S_OK_);
    EXPECT(length == 8 && duration > 0);
    length = 0;
    EXPECT(asfread_GetHeaderAttr(u"NoSuchAttribute", NULL, &length) == ASF_E_NOTFOUND_);
    /* An attribute that isn't found leaves the length as it was. */
    EXPECT(length == 0);

    EXPECT(asfread_ReadSamples(CountSample) == S_OK_);
    EXPECT(decodedBytes > 0);
    EXPECT(asfread_Close() == S_OK_);
    EXPECT(asfread_DeInit() == S_OK_);
    EXPECT(asfread_ReadSamples(CountSample) == CO_E_NOTINITIALIZED_);
}

/* Takes one stream from beInitStream to the VBR header, with calls that must be refused in
   between. The order matters: chunks, then beDeinitStream for the rest of the data, then
   beCloseStream, and the header once the file is closed. */
static void LameEnc(void)
{
    BE_VERSION version;
    memset(&version, 0, sizeof version);
    EXPECT(beVersion(&version) == BE_ERR_SUCCESSFUL);
    EXPECT(version.byMajorVersion >= 3);
    EXPECT(beVersion(NULL) == BE_ERR_INVALID_FORMAT_PARAMETERS);

    BE_CONFIG config;
    memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    config.LHV1.dwStructVersion = 1;
    /* The size of the whole BE_CONFIG, not that of the LHV1 part it is stored in. */
    config.LHV1.dwStructSize = sizeof config;
    config.LHV1.dwSampleRate = 44100;
    config.LHV1.nMode = BE_MP3_MODE_JSTEREO;
    config.LHV1.dwBitrate = 128;
    config.LHV1.bWriteVBRHeader = 1;

    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = NULL;
    EXPECT(beInitStream(NULL, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    /* The other config type is refused with its own error code, different from the one for a null
       config. It is set back before the call that must succeed. */
    config.dwConfig = BE_CONFIG_MP3;
    EXPECT(beInitStream(&config, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT);
    config.dwConfig = BE_CONFIG_LAME;
    EXPECT(beInitStream(&config, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL);
    /* An MPEG-1 Layer III frame has 1152 samples per channel, so the count covers both channels: 2
       * 1152 = 2304. */
    EXPECT(samples == 2304 && bufferSize > 0 && stream != NULL);
    /* EXPECT only counts a failure, and everything below needs a valid handle. */
    if (stream == NULL)
        return;

    /* An array and not a pointer to a literal, because mkstemp writes the final name into it. */
    char path[] = "/tmp/zota-c-api-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT(fd >= 0);
    int16_t* pcm = calloc(samples, sizeof *pcm);
    unsigned char* mp3 = malloc(bufferSize);
    uint32_t written = 0;
    for (int chunk = 0; chunk < 40 && pcm && mp3; ++chunk) {
        /* Gives a sawtooth between -1000 and 999: in chunk 0, sample 0 is -1000, sample 1 is -963,
           and sample 55 wraps round to -965. Later chunks are shifted by one step each. */
        for (uint32_t i = 0; i < samples; ++i)
            pcm[i] = (int16_t)((i * 37 + (uint32_t)chunk) % 2000 - 1000);
        EXPECT(beEncodeChunk(stream, samples, pcm, mp3, &written) == BE_ERR_SUCCESSFUL);
        /* The encoder may hold data back, so written can be 0 for a chunk; writing 0 bytes returns
           0 and the check still holds. */
        EXPECT(write(fd, mp3, written) == (ssize_t)written);
    }
    /* One sample more than beInitStream reported is refused, and the stream must still finish
       normally afterwards. */
    EXPECT(beEncodeChunk(stream, samples + 1, pcm, mp3, &written) ==
           BE_ERR_INVALID_FORMAT_PARAMETERS);
    /* Delivers the data the encoder still holds, so it has to be written to the file like a chunk. */
    EXPECT(beDeinitStream(stream, mp3, &written) == BE_ERR_SUCCESSFUL);
    EXPECT(write(fd, mp3, written) == (ssize_t)written);
    /* The stream can be finished only once, yet the handle stays valid for beCloseStream. After
       that, closing again is refused too. */
    EXPECT(beDeinitStream(stream, mp3, &written) == BE_ERR_INVALID_HANDLE);
    EXPECT(beCloseStream(stream) == BE_ERR_SUCCESSFUL);
    EXPECT(beCloseStream(stream) == BE_ERR_INVALID_HANDLE);
    EXPECT(close(fd) == 0);
    /* Works by path on the finished file, so the descriptor is closed first. */
    EXPECT(beWriteVBRHeader(path) == BE_ERR_SUCCESSFUL);
    EXPECT(beWriteVBRHeader(NULL) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    unlink(path);
    free(pcm);
    free(mp3);
}

int main(int argc, char** argv)
{
    /* Exit code 2 means wrong usage, which keeps it apart from 1 for failed checks. */
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.wma\n", argv[0]);
        return 2;
    }
    Asfread(argv[1]);
    LameEnc();
    if (failures)
        fprintf(stderr, "%d failed\n", failures);
    return failures ? 1 : 0;
}
