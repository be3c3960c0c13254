// Tag text made valid UTF-8 with its bad characters replaced, so that one bad
// byte costs a character, not the whole field.
#pragma once

#include <string>
#include <string_view>

namespace TagLib {
class String;
}

// bytes as UTF-8: kept when valid, else each invalid sequence becomes U+FFFD
// and replaced (when given) is set.
std::string ValidUtf8(std::string_view bytes, bool* replaced = nullptr);

// TagLib's UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD and sets
// replaced (TagLib's own conversion gives up on the whole field).
std::string Utf8(const TagLib::String& text, bool* replaced = nullptr);
