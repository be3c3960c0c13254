// The utilities unit of the design, kept by topic in the files it includes.
#pragma once

#include "LibraryLookup.h"
#include "VersionText.h"
#include "WildcardMatch.h"
