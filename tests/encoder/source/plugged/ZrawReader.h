// A reader the program does not have, plugged in by a test: "ZRAW" and then
// 16-bit little-endian stereo PCM at 44.1 kHz, in files named ".zraw".
#pragma once

#include <cstdint>
#include <string>

namespace zota::test {

// Writes seconds of a tone at toneHz in the format; false when it cannot.
bool WriteZraw(const std::string& path, double seconds, double toneHz);

} // namespace zota::test
