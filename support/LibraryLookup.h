// Libraries found the way the program loads them, and the wmvcore version check.
#pragma once

#include <string>

// Where a library of the given base name ("asfread", "wmvcore") is found the
// way the program loads it: its own folder, then ../lib, then the system's
// search order. Empty when not found.
std::string FindLibrary(const std::string& baseName);

// True when the wmvcore library, found as the program would load it, has
// major version 9 or later.
bool HasWindowsMediaCore9();
