/*
 * Converts between raw bytes and their percent-escaped form. Unescaping copies the runs between
 * percent signs whole and gives up at the first bad escape, while escaping decides byte by byte
 * and cannot fail.
 */
#include "util/url_codec.h"

#include <cstring>

namespace pultwacht {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

std::optional<std::string> unescapePathSegment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const void* hit = std::memchr(text.data() + i, '%', text.size() - i);
    size_t pct = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    out.append(text, i, pct - i);
    if (pct == text.size()) break;
    // A "%" was found, so pct is below the size and the subtraction cannot wrap. The two reads
    // below need three bytes: "abc%4" leaves two and fails.
    if (text.size() - pct < 3) return std::nullopt;
    int hi = hexValue(text[pct + 1]);
    int lo = hexValue(text[pct + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i = pct + 3;
  }
  return out;
}

std::string escapeQueryComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative and c >> 4 would index before
    // kHex; unsigned, 0xC3 gives 12 and 3, "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace pultwacht
