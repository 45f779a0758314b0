// Names compared the way FAT and exFAT compare them: each code point through an up-case
// table, the simple uppercase mapping of the Unicode Character Database (one code point to
// one, "ß" stays "ß", "ÿ" becomes "Ÿ", the Turkish dotless "ı" becomes "I"). Two names
// whose folds are equal are one name on a stick, however different their bytes.
//
// The table (case_fold_table.inc) is generated from Debian's unicode-data by
// tools/gen_case_fold.py. It also holds the mappings outside the Basic Multilingual Plane,
// which a stick's table may leave out: a wider fold refuses a pair of names that a stick
// might have held, never lets through one it merges.
//
// Pure functions on constant data; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

// The simple uppercase mapping of `code`; `code` itself when it has none.
char32_t upperCaseOf(char32_t code);

// `text` with each well-formed UTF-8 code point (util/utf8.h) replaced by upperCaseOf it.
// Malformed bytes stay as they are, one by one, so the fold never merges two malformed
// names that differ.
std::string foldCase(std::string_view text);

}  // namespace pultwacht
