// Version texts, file versions and the wildcard matcher.
#pragma once

#include <cstdint>
#include <string>

// Version text of the running program, e.g. "0.2.12 beta" for 0.2.0.12.
std::string BuildVersionString();

// Version text for a file version (major.minor.build and the release suffix).
std::string FormatVersionString(uint64_t fileVersion);

// The embedded version record of the file at path: major, minor, release,
// build as four 16-bit fields from the top; 0 when there is none.
uint64_t ReadFileVersion(const std::string& path);

// True when the wmvcore library, found as the program would load it, has
// major version 9 or later.
bool HasWindowsMediaCore9();

// Where a library of the given base name ("asfread", "wmvcore") is found the
// way the program loads it: its own folder, its installed library folder
// (../lib/zota), then ../lib, then the system's search order. Empty when not found.
std::string FindLibrary(const std::string& baseName);

// "*" any run, "?" one character, everything else the identical byte; start is
// 1-based into text. A null text or an empty pattern matches nothing.
bool WildcardMatch(const std::string& pattern, const char* text, int start);

// The program's version text, set once at start-up and read afterwards.
extern std::string ProgramVersion;
// "TQ MP3 Encoder v" and that version: the window's caption and the questions' title.
std::string ProgramCaption();
