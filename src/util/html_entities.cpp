#include "util/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace pultwacht {
namespace {

struct NamedRef {
  std::string_view Name;   // without the leading "&"; ends in ";" unless it is a legacy name
  std::string_view Value;  // UTF-8
};

// Generated from data by tools/gen_html_entities.py; sorted by name bytes.
constexpr NamedRef kNamedRefs[] = {
#include "util/html_entities_table.inc"
};

constexpr bool namesStrictlySorted() {
  for (size_t i = 1; i < std::size(kNamedRefs); ++i)
    if (!(kNamedRefs[i - 1].Name < kNamedRefs[i].Name)) return false;
  return true;
}
static_assert(namesStrictlySorted(), "the named-reference table must be sorted by name bytes");

// How HTML5 reads the numbers 0x80-0x9F in a numeric reference (Windows-1252); 0 marks the
// five numbers that have no mapping and are kept as the C1 control they name.
constexpr uint16_t kC1Replacement[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Anything above U+10FFFF is out of range; counting stops there so long digit runs cannot
// overflow.
constexpr uint32_t kSaturated = 0x110000;

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `p` points just after "&#". Returns where the text continues, or nullptr when no digits
// follow (then the "&" is not a reference).
const char* decodeNumeric(const char* p, const char* end, std::string& out) {
  bool hex = false;
  if (p < end && (*p == 'x' || *p == 'X')) {
    hex = true;
    ++p;
  }
  const uint32_t base = hex ? 16 : 10;
  const char* digits = p;
  uint32_t cp = 0;
  for (int d; p < end && (d = digitValue(*p, hex)) >= 0; ++p)
    cp = std::min<uint32_t>(cp * base + static_cast<uint32_t>(d), kSaturated);
  if (p == digits) return nullptr;
  if (p < end && *p == ';') ++p;

  if (cp == 0 || cp >= kSaturated || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  } else if (cp >= 0x80 && cp <= 0x9F && kC1Replacement[cp - 0x80] != 0) {
    cp = kC1Replacement[cp - 0x80];
  }
  appendUtf8(out, cp);
  return p;
}

// `p` points just after "&". Finds the longest table name that the text starts with by
// narrowing the sorted table one character at a time: after k characters, [lo, hi) holds
// the names that begin with those k characters, and a name of exactly k characters, if
// there is one, sorts first. Returns where the text continues, or nullptr for no match.
const char* decodeNamed(const char* p, const char* end, std::string& out) {
  const NamedRef* lo = std::begin(kNamedRefs);
  const NamedRef* hi = std::end(kNamedRefs);
  const NamedRef* best = nullptr;
  size_t bestLen = 0;
  for (size_t k = 0; p + k < end && lo < hi; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    lo = std::partition_point(lo, hi, [&](const NamedRef& r) {
      return r.Name.size() <= k || static_cast<unsigned char>(r.Name[k]) < c;
    });
    hi = std::partition_point(lo, hi,
                              [&](const NamedRef& r) { return static_cast<unsigned char>(r.Name[k]) <= c; });
    if (lo < hi && lo->Name.size() == k + 1) {
      best = lo;
      bestLen = k + 1;
    }
  }
  if (best == nullptr) return nullptr;
  out.append(best->Value);
  return p + bestLen;
}

}  // namespace

std::string decodeHtmlCharRefs(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::string out;
  out.reserve(text.size());
  while (p < end) {
    const auto* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (amp == nullptr) {
      out.append(p, end);
      break;
    }
    out.append(p, amp);
    const char* next = nullptr;
    const char* after = amp + 1;
    if (after < end) {
      if (*after == '#')
        next = decodeNumeric(after + 1, end, out);
      else if (isAsciiAlnum(*after))
        next = decodeNamed(after, end, out);
    }
    if (next == nullptr) {
      // Not a reference: the "&" stays, and the scan goes on right behind it.
      out.push_back('&');
      next = after;
    }
    p = next;
  }
  return out;
}

}  // namespace pultwacht
