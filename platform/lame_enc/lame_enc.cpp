// Placeholder until the libmp3lame stand-in lands.
#include "lame_enc.h"

extern "C" {
void beVersion(BE_VERSION*) {}
BE_ERR beInitStream(const BE_CONFIG*, uint32_t*, uint32_t*, HBE_STREAM*) { return BE_ERR_INVALID_FORMAT; }
BE_ERR beEncodeChunk(HBE_STREAM, uint32_t, const int16_t*, uint8_t*, uint32_t*) { return BE_ERR_INVALID_HANDLE; }
BE_ERR beDeinitStream(HBE_STREAM, uint8_t*, uint32_t*) { return BE_ERR_INVALID_HANDLE; }
BE_ERR beCloseStream(HBE_STREAM) { return BE_ERR_INVALID_HANDLE; }
BE_ERR beWriteVBRHeader(const char*) { return BE_ERR_INVALID_HANDLE; }
}
