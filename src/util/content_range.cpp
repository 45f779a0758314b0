/*
 * Parses a "bytes first-last/total" value strictly from left to right. The helpers cut what they
 * accept off the caller's view, so their calls must follow the order of the text, and the first
 * mismatch ends in nullopt.
 */
#include "util/content_range.h"

namespace pultwacht {
namespace {

// Eighteen digits stay below 10^18, so the sum in takeNumber cannot overflow int64_t.
constexpr size_t kMaxDigits = 18;

// Takes a run of 1 to kMaxDigits digits off the front of `text`.
std::optional<int64_t> takeNumber(std::string_view& text) {
  size_t n = 0;
  int64_t value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    // Leading zeros count towards the limit too.
    if (n == kMaxDigits) return std::nullopt;
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  constexpr std::string_view kUnit = "bytes ";
  if (text.size() < kUnit.size()) return std::nullopt;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kUnit[i]) return std::nullopt;
  }
  text.remove_prefix(kUnit.size());

  ContentRange r;
  std::optional<int64_t> first = takeNumber(text);
  if (!first || !takeChar(text, '-')) return std::nullopt;
  std::optional<int64_t> last = takeNumber(text);
  if (!last || !takeChar(text, '/')) return std::nullopt;
  std::optional<int64_t> total = takeNumber(text);
  // A total of "*" fails here, as takeNumber needs a digit.
  if (!total || !text.empty()) return std::nullopt;
  // Last is inclusive: 0-499/500 passes, 0-500/500 does not, and a total of 0 never can.
  if (*first > *last || *last >= *total) return std::nullopt;
  r.First = *first;
  r.Last = *last;
  r.Total = *total;
  return r;
}

}  // namespace pultwacht
