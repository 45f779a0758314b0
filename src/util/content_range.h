// Reading the Content-Range header of a 206 answer ("bytes 1000-1999/5000"): which bytes of
// the file the body holds and how long the whole file is.
//
// A pure function of the text, safe from any thread. The text comes from a server, so the
// reading is strict: one form only, digits only, at most 18 of them per number (no sum of
// two such numbers can overflow), and the numbers must fit together.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pultwacht {

struct ContentRange {
  int64_t First = 0;  // the body's first byte in the file
  int64_t Last = 0;   // its last byte, inclusive
  int64_t Total = 0;  // the whole file's length
  bool operator==(const ContentRange&) const = default;
};

// "bytes FIRST-LAST/TOTAL" with FIRST <= LAST < TOTAL; nullopt for anything else, an unknown
// total ("/*") and an unsatisfied range ("bytes */TOTAL") included. Blanks around the
// value are allowed, none inside but the one after "bytes"; the unit's case does not count.
std::optional<ContentRange> parseContentRange(std::string_view text);

}  // namespace pultwacht
