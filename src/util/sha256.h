// SHA-256 over bytes handed over in pieces, from the system's own library: OpenSSL on
// Linux (sha256_openssl.cpp), BCrypt on Windows (sha256_win.cpp).
//
// Threading: one Sha256 belongs to one thread at a time; separate ones share nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace pultwacht {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const char* data, size_t size);
  // The digest as 64 lower-case hex digits, or empty when the library failed somewhere on
  // the way. Ends the hash: call it once.
  std::string hex();

  // The sentence for an empty hex(), naming the library that failed.
  static std::string unavailableMessage();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hex digits of `size` bytes.
std::string hexDigits(const unsigned char* bytes, size_t size);

}  // namespace pultwacht
