#include "util/text.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace pultwacht {
namespace {

bool isSpaceCode(uint32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point of the well-formed UTF-8 sequence of `len` bytes at `p`, or 0 (never a
// space) when it is malformed.
uint32_t decodeAt(std::string_view s, size_t p, size_t len) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[p + i]); };
  for (size_t i = 1; i < len; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  uint32_t c = 0;
  switch (len) {
    case 1:
      return b(0) < 0x80 ? b(0) : 0;
    case 2:
      c = (b(0) & 0xE0) == 0xC0 ? ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu) : 0;
      return c >= 0x80 ? c : 0;  // an overlong form is malformed, not a blank
    case 3:
      c = (b(0) & 0xF0) == 0xE0 ? ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu) : 0;
      return c >= 0x800 ? c : 0;
    default:
      return 0;
  }
}

// The byte length of the space at the start (or end) of `s`; 0 when there is none.
size_t spaceAtFront(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len)
    if (isSpaceCode(decodeAt(s, 0, len))) return len;
  return 0;
}

size_t spaceAtBack(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len)
    if (isSpaceCode(decodeAt(s, s.size() - len, len))) return len;
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (size_t n = spaceAtFront(text)) text.remove_prefix(n);
  while (size_t n = spaceAtBack(text)) text.remove_suffix(n);
  return text;
}

size_t displayWidth(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;  // every byte but a continuation byte starts a character
  return n;
}

std::string padRight(std::string_view text, size_t width) {
  const size_t shown = displayWidth(text);
  std::string out(text);
  if (shown < width) out.append(width - shown, ' ');
  return out;
}

std::string padLeft(std::string_view text, size_t width) {
  const size_t shown = displayWidth(text);
  std::string out(shown < width ? width - shown : 0, ' ');
  out += text;
  return out;
}

std::string sizeText(int64_t bytes) {
  constexpr double kMiB = 1024.0 * 1024.0;
  constexpr double kGiB = kMiB * 1024.0;
  const double value = static_cast<double>(bytes);
  std::string s =
      value < kGiB ? fmt::format("{:.1f} MiB", value / kMiB) : fmt::format("{:.1f} GiB", value / kGiB);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace pultwacht
