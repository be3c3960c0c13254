// The FFmpeg libraries as a reader of the list: what libsndfile passes on.
#pragma once

#include "encoder/source/SourceReader.h"

const SourceReader& FfmpegReader();
