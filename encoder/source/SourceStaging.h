// A source that cannot be read from any position, decoded once into a
// temporary PCM file so that a split encode can read its pieces from there.
#pragma once

#include "AudioSource.h"
#include "encoder/MP3export.h"

#include <memory>

// Reads source to its end into a temporary PCM file (progress from 0 to half
// of its 16-bit PCM bytes) and gives that as a source readable from any frame;
// the file goes with it on every way out. Null when a stop was asked for.
// Raises EEncodeFailed for a decoder error, a source that ends before its
// exact length or holds no audio, and a temporary file that cannot be made or
// written (a full temporary folder is never a shorter source); Exception with
// the loop's read text when the system cannot read the source.
std::unique_ptr<AudioSource> StageSource(AudioSource& source, const TEncodeProgressEvent& progress);
