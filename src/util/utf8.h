// Reading and writing UTF-8 one code point at a time, strictly: what a file system on
// Windows or a stick's name table can hold as UTF-16 and give back the same.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pultwacht {

// One code point and how many bytes its UTF-8 form takes.
struct Utf8Char {
  char32_t Code = 0;
  size_t Length = 0;
};

// The code point starting at byte `at` of `text`, or nothing for a malformed sequence: a
// stray continuation byte, a sequence cut short, an overlong form ("\xC0\xAF" for "/"),
// a surrogate (U+D800 to U+DFFF, which UTF-16 cannot carry alone) or a value past
// U+10FFFF. `at` must be inside `text`.
std::optional<Utf8Char> decodeUtf8At(std::string_view text, size_t at);

// Appends the UTF-8 form of `code` (a code point decodeUtf8At could give) to `out`.
void appendUtf8(std::string& out, char32_t code);

// Whether all of `text` is well-formed UTF-8 in the sense of decodeUtf8At.
bool isWellFormedUtf8(std::string_view text);

}  // namespace pultwacht
