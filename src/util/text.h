// Small helpers for texts that people type or other programs write: white space at the
// ends of a path or a name, the width of a text in a terminal's table, and a size as
// people read it.
//
// Pure functions on UTF-8 text; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pultwacht {

// `text` without white space at either end: the ASCII blanks and the Unicode spaces (the
// no-break space, U+2000 to U+200A, the ideographic space and their kind). Malformed UTF-8
// is never taken for a blank.
std::string_view trimSpace(std::string_view text);

// How many characters `text` takes in a terminal: its code points, so "Größe" is 5 wide
// though it has 7 bytes. The tables show names with umlauts, never East Asian wide signs.
size_t displayWidth(std::string_view text);

// `text` filled with blanks to `width` characters, on the right (for a left-aligned
// column) or on the left (right-aligned). A wider text is left as it is.
std::string padRight(std::string_view text, size_t width);
std::string padLeft(std::string_view text, size_t width);

// "900,0 MiB", "1,5 GiB": bytes in MiB below a GiB, else in GiB, with one decimal and the
// German decimal comma.
std::string sizeText(int64_t bytes);

}  // namespace pultwacht
