// Decoding of HTML character references, as an HTML5 parser decodes them in text content.
//
// Handles every named reference of the HTML5 list (the legacy names that also match
// without ";" included, longest match first, so "&notit;" is "¬it;"), decimal "&#NN;" and
// hexadecimal "&#xNN;" references with ";" optional, and HTML5's replacements for numbers
// that name no usable character (0, surrogates and values above U+10FFFF become U+FFFD,
// 0x80-0x9F are read as Windows-1252). An "&" that starts no reference stays as it is.
// The attribute-value rule (a legacy name followed by "=" or an alphanumeric stays
// undecoded) does not apply: this is the text-content behaviour.
// Pure function over a read-only table: safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

// The text with all character references replaced by their characters in UTF-8. Bytes
// outside references are copied unchanged, whatever their encoding.
std::string decodeHtmlCharRefs(std::string_view text);

}  // namespace pultwacht
