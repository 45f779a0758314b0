#include "util/base64.h"

#include <array>
#include <cstdint>

namespace pultwacht {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kInvalid = 0xFF;

// Byte -> six-bit value, kInvalid for everything outside the alphabet ("=" included; the
// padding is handled separately at the end of the text).
constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  return t;
}

constexpr std::array<uint8_t, 256> kDecode = makeDecodeTable();

inline uint8_t sextet(char c) {
  return kDecode[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    uint32_t v = uint32_t{in[i]} << 16;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  size_t n = text.size();
  if (n % 4 != 0) return std::nullopt;
  if (n == 0) return std::string();

  // Padding is only allowed in the last quantum: "xx==" or "xxx=".
  size_t pad = 0;
  if (text[n - 1] == '=') pad = (text[n - 2] == '=') ? 2 : 1;

  std::string out;
  out.resize(n / 4 * 3 - pad);
  char* o = out.data();
  const char* in = text.data();

  // All full quanta but the last one: no "=" possible, one table lookup per character.
  size_t fullEnd = n - 4;
  for (size_t i = 0; i < fullEnd; i += 4) {
    uint8_t a = sextet(in[i]), b = sextet(in[i + 1]), c = sextet(in[i + 2]), d = sextet(in[i + 3]);
    if ((a | b | c | d) & 0x80) return std::nullopt;  // kInvalid is the only value with the top bit
    uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }

  // The last quantum: 4 - pad data characters; the spare bits of the last one are ignored.
  const char* last = in + fullEnd;
  uint8_t s[4] = {0, 0, 0, 0};
  for (size_t j = 0; j < 4 - pad; ++j) {
    s[j] = sextet(last[j]);
    if (s[j] == kInvalid) return std::nullopt;  // also catches "=" before the padding ("x=x=", "x===")
  }
  uint32_t v = (uint32_t{s[0]} << 18) | (uint32_t{s[1]} << 12) | (uint32_t{s[2]} << 6) | s[3];
  *o++ = static_cast<char>(v >> 16);
  if (pad < 2) *o++ = static_cast<char>(v >> 8);
  if (pad < 1) *o++ = static_cast<char>(v);
  return out;
}

}  // namespace pultwacht
