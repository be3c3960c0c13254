// Cue sheets as a reader of the list: a track path "SHEET#NN" is the track's
// audio cut from its images to the sample; a ".cue" itself is no source (its
// tracks are, as the front ends add them).
#pragma once

#include "SourceReader.h"

const SourceReader& CueSheetReader();
