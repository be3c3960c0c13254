// Opening a source without blocking on what is not a regular file.
#pragma once

#include "platform/io/UniqueFd.h"

#include <string>

// Opens path for reading, blocking mode, only when it is a regular file. A
// FIFO, device or socket is refused without an open that could block; the
// reason, in words, goes to error and the result is not valid.
UniqueFd OpenRegularFile(const std::string& path, std::string& error);
