// Text from outside (file names, tags, reasons) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

// text with every byte of a control character (C0, DEL and the C1 range
// U+0080..U+009F) and every byte that is not part of valid UTF-8 written as
// \xHH, and a backslash as \\, so that no byte can move the cursor, recolour
// or reset a terminal and the escaped form reads back unambiguously.
std::string Printable(std::string_view text);

// The columns a terminal gives text that is Printable already: two for a wide
// (East Asian, emoji) character, none for a combining mark, one for the rest.
size_t TextColumns(std::string_view text);

// text cut at a character boundary to fit in columns - 1 columns: a line that
// filled the last column would wrap on some terminals, and a live display
// that moves the cursor up by its line count would leave the wrapped part behind.
std::string CutToColumns(std::string_view text, size_t columns);

// The columns of the terminal on standard output; 80 when it cannot tell.
size_t TerminalColumns();
