// Text at the Windows boundary: the program keeps every text and path as UTF-8 and turns
// it into UTF-16 only where a Windows call takes it, and back where one hands it out.
//
// Invalid input never throws: a malformed UTF-8 sequence or an unpaired surrogate becomes
// U+FFFD, as the system's own converters do. Pure functions, safe from any thread.
// Windows only (wide_text_win.cpp).
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Whether `utf16` is well-formed: every high surrogate followed by a low one, no low one
// alone. Windows lets a file name hold an unpaired surrogate; narrow() would turn it into
// U+FFFD, and the name would then reach another file or none.
bool isWellFormedUtf16(std::wstring_view utf16);

}  // namespace pultwacht
