// SHA-256 through Windows' own cryptography (BCrypt, Windows Vista and later; no library
// of ours to ship).
#include <windows.h>

#include <bcrypt.h>

#include <climits>

#include "util/sha256.h"

namespace pultwacht {

struct Sha256::State {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  bool Ok = false;
};

namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->Ok =
      succeeded(BCryptOpenAlgorithmProvider(&state_->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      succeeded(BCryptCreateHash(state_->Algorithm, &state_->Hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->Hash) BCryptDestroyHash(state_->Hash);
  if (state_->Algorithm) BCryptCloseAlgorithmProvider(state_->Algorithm, 0);
}

void Sha256::update(const char* data, size_t size) {
  // BCryptHashData takes a ULONG length: a larger piece goes in several.
  while (state_->Ok && size > 0) {
    const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    state_->Ok =
        succeeded(BCryptHashData(state_->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), piece, 0));
    data += piece;
    size -= piece;
  }
}

std::string Sha256::hex() {
  unsigned char digest[32];
  if (!state_->Ok || !succeeded(BCryptFinishHash(state_->Hash, digest, sizeof digest, 0))) return {};
  state_->Ok = false;
  return hexDigits(digest, sizeof digest);
}

std::string Sha256::unavailableMessage() {
  return "SHA-256 ist nicht verfügbar (Kryptografie von Windows)";
}

}  // namespace pultwacht
