// The temporary PCM file a source is staged into: created safely in the
// temporary folder with no name left behind, behind a canonical WAV header.
#pragma once

#include "platform/io/UniqueFd.h"

#include <cstdint>
#include <string>

// The canonical WAV header the PCM follows.
inline constexpr uint64_t PcmHeaderSize = 44;

// $TMPDIR or /tmp, ending in '/'.
std::string TemporaryFolder();

// A fresh file in the temporary folder, unlinked at once: nothing can open or
// replace it, and it vanishes with its descriptor on every way out. Positioned
// after room for the header. Invalid (errno set) when it cannot be made.
UniqueFd CreateTemporaryPcm();

// Writes the canonical 44-byte header for dataBytes of PCM at the file's start
// (sizes saturate at 32 bits; readers take the length from the file's size).
bool WritePcmHeader(int fd, uint16_t channels, uint32_t rate, uint16_t bits, uint64_t dataBytes);

// "cannot write a temporary file in <folder>: <cause>"
std::string TemporaryWriteFailure(int error);
