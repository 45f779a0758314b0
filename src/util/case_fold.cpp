/*
 * Folds text in one pass: each decoded code point is looked up by binary search in a sorted table
 * and re-encoded.
 */
#include "util/case_fold.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "util/utf8.h"

namespace pultwacht {
namespace {

struct CaseMapping {
  char32_t Code;
  char32_t Upper;
};

constexpr CaseMapping kUpperCase[] = {
#include "util/case_fold_table.inc"
};

static_assert(std::is_sorted(std::begin(kUpperCase), std::end(kUpperCase),
                             [](const CaseMapping& a, const CaseMapping& b) { return a.Code < b.Code; }),
              "the fold's binary search needs the table sorted by code point");

}  // namespace

char32_t upperCaseOf(char32_t code) {
  const auto* it = std::lower_bound(std::begin(kUpperCase), std::end(kUpperCase), code,
                                    [](const CaseMapping& m, char32_t c) { return m.Code < c; });
  // The search stops at the first entry not below the code, which may be a later one or the end.
  return it != std::end(kUpperCase) && it->Code == code ? it->Upper : code;
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::optional<Utf8Char> c = decodeUtf8At(text, at);
    if (!c) {
      // Advancing a single byte lets a letter after a broken sequence still fold: C3 61 becomes C3
      // 41.
      out.push_back(text[at++]);
      continue;
    }
    appendUtf8(out, upperCaseOf(c->Code));
    at += c->Length;
  }
  return out;
}

}  // namespace pultwacht
