/*
 * Turns raw bytes into hex text for the hash's digest.
 */
#include "util/sha256.h"

namespace pultwacht {

std::string hexDigits(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0xA0 gives "a0".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace pultwacht
