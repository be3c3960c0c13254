// Where the MP3s of a list's entries go below -o: their folder relative to a
// base folder, compared as absolute paths without following links.
#pragma once

#include "encoder/source/FolderWalk.h"

#include <optional>
#include <string>
#include <vector>

// The longest folder that holds every entry (each one's own folder, by name
// only), absolute; "" for no entries. The same list gives the same folder
// whichever part of it a run encodes.
std::string CommonFolder(const std::vector<std::string>& entries);

// The folder of the file at path relative to base ("" when it is base
// itself), never with a ".." step; nothing when the file is not below base.
std::optional<std::string> FolderBelow(const std::string& path, const std::string& base);
