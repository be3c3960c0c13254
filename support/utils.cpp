// Placeholder until the utilities land.
#include "utils.h"

std::string ProgramVersion;
std::string BuildVersionString() { return "0.0.0 beta"; }
std::string FormatVersionString(uint64_t) { return "0.0.0 beta"; }
uint64_t ReadFileVersion(const std::string&) { return 0; }
bool HasWindowsMediaCore9() { return false; }
std::string FindLibrary(const std::string&) { return {}; }
bool WildcardMatch(const std::string&, const char*, int) { return false; }
