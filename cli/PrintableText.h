// Text from outside (file names, tags, reasons) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

// text with every byte of a control character (C0, DEL and the C1 range
// U+0080..U+009F) and every byte that is not part of valid UTF-8 written as
// \xHH, and a backslash as \\, so that no byte can move the cursor, recolour
// or reset a terminal and the escaped form reads back unambiguously.
std::string Printable(std::string_view text);
