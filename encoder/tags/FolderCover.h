// A picture beside a source, for a source whose tags hold none.
#pragma once

#include "SourceTags.h"

#include <string>

// With no picture in tags, the first of cover.jpg, folder.jpg and front.*
// (jpg, jpeg, png) in source's folder that is a regular file and fits the
// pictures of an ID3v2 tag becomes the front cover. True when one did.
bool AddFolderCover(SourceTags& tags, const std::string& source);
