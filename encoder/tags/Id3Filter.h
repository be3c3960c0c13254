// An ID3v2 tag (in a WAV or AIFF chunk, or at an MP3's start) copied frame by
// frame within a budget, for TagLib to parse what is left: TagLib would read
// any frame whole, however large its declared size.
#pragma once

#include <string>

class SpanReader;
class TagBudget;

// The tag that in holds from its header on, without the frames over the
// budget and with invalid UTF-8 text replaced; empty when in holds no ID3v2
// tag or one too damaged to walk (what TagLib would have made of it is noted).
std::string ReadBoundedId3(SpanReader& in, TagBudget& budget);
