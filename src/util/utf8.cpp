/*
 * Decodes, encodes and checks UTF-8. The decoder holds all the strictness, and the whole-text
 * check just walks from one decoded code point to the next, stopping at the first failure.
 */
#include "util/utf8.h"

namespace pultwacht {

std::optional<Utf8Char> decodeUtf8At(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Utf8Char{lead, 1};
  size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if ((lead & 0xE0) == 0xC0) {
    // The mask keeps the lead byte's payload bits; the length and the smallest allowed value
    // follow from the same bit pattern.
    length = 2, code = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, or a lead byte no code point has
  }
  // Must come before the loop, which reads up to length - 1 bytes past the lead without checking
  // the end.
  if (text.size() - at < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // Only the finished value shows an overlong form: C0 AF gives 0x2F, below 0x80.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Char{code, length};
}

void appendUtf8(std::string& out, char32_t code) {
  const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

bool isWellFormedUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const std::optional<Utf8Char> c = decodeUtf8At(text, at);
    if (!c) return false;
    // Length is at least 1 on success, so the walk always ends.
    at += c->Length;
  }
  return true;
}

}  // namespace pultwacht
