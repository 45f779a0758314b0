/*
 * Compares dotted versions by number: cmpVer has parseVer split both texts, parseVer has
 * parsePiece read each piece, and the first differing position decides.
 */
#include "release/version.h"

#include <charconv>
#include <limits>

namespace pultwacht {
namespace {

// Yields 0 for an empty piece, a lone sign or any stray character, so "2a" is 0 and not 2.
int64_t parsePiece(std::string_view piece) {
  bool negative = false;
  std::string_view digits = piece;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // Accumulate as unsigned so that a value just past the range is detected, not wrapped.
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying. At 922337203685477580 a final 7 still fits the positive limit,
    // while 8 lowers the bound to ...579 and saturates.
    if (value > (limit - d) / 10) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    value = value * 10 + d;
  }
  // The magnitude 2^63 has no positive int64_t, so it cannot be cast and negated like the others.
  if (negative)
    return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

}  // namespace

std::vector<int64_t> parseVer(std::string_view version) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (true) {
    size_t dot = version.find('.', start);
    out.push_back(parsePiece(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

int cmpVer(std::string_view a, std::string_view b) {
  std::vector<int64_t> x = parseVer(a), y = parseVer(b);
  size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros.
    int64_t p = i < x.size() ? x[i] : 0;
    int64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace pultwacht
