// The wildcard matcher of folder scans.
#pragma once

#include <string>

// "*" any run, "?" one character, everything else the identical byte; start is
// 1-based into text. A null text or an empty pattern matches nothing.
bool WildcardMatch(const std::string& pattern, const char* text, int start);
