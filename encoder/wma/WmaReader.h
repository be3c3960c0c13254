// WMA as a reader of the list: a ".wma" goes to the asfread library, loaded
// on demand, and is staged into PCM before it is read.
#pragma once

#include "encoder/source/SourceReader.h"

#include <string>

const SourceReader& WmaReader();

// True when path ends in ".wma", letters compared case-insensitively.
bool IsWmaPath(const std::string& path);
