// Version texts: the program's own, a file's, and the caption built from them.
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

// The program's version text, set once at start-up and read afterwards.
extern std::string ProgramVersion;
// "TQ MP3 Encoder v" and that version: the window's caption and the questions' title.
std::string ProgramCaption();
