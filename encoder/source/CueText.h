// The text of a cue sheet as UTF-8, whatever program wrote it: rippers write
// UTF-8 with or without a byte-order mark, UTF-16, or the Windows code page.
#pragma once

#include <string>
#include <string_view>

// UTF-8 with its byte-order mark dropped; UTF-16 (by its mark, or by the zero
// bytes of its ASCII) converted, an unpaired surrogate becoming U+FFFD; text
// that is not valid UTF-8 read as Windows-1252 (its five unassigned bytes as
// their Latin-1 code points).
std::string CueTextToUtf8(std::string_view bytes);
