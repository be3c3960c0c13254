// libsndfile as a reader of the list: the first asked of any file.
#pragma once

#include "SourceReader.h"

const SourceReader& SndFileReader();
