// Small helpers for texts that people type or other programs write: white space at the
// ends of a path or a name.
//
// Pure functions on UTF-8 text; safe from any thread.
#pragma once

#include <string_view>

namespace pultwacht {

// `text` without white space at either end: the ASCII blanks and the Unicode spaces (the
// no-break space, U+2000 to U+200A, the ideographic space and their kind). Malformed UTF-8
// is never taken for a blank.
std::string_view trimSpace(std::string_view text);

}  // namespace pultwacht
