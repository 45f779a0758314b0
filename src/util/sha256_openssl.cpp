/*
 * Computes SHA-256 through an OpenSSL digest context. Ok carries a failure from any step forward,
 * so later updates do nothing and hex() comes back empty.
 */
#include <openssl/evp.h>

#include "util/sha256.h"

namespace pultwacht {

struct Sha256::State {
  EVP_MD_CTX* Ctx = nullptr;
  bool Ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->Ctx = EVP_MD_CTX_new();
  state_->Ok = state_->Ctx != nullptr && EVP_DigestInit_ex(state_->Ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
  // Ctx may be null after a failed allocation; EVP_MD_CTX_free accepts that.
  EVP_MD_CTX_free(state_->Ctx);
}

void Sha256::update(const char* data, size_t size) {
  if (state_->Ok) state_->Ok = EVP_DigestUpdate(state_->Ctx, data, size) == 1;
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!state_->Ok || EVP_DigestFinal_ex(state_->Ctx, digest, &length) != 1) return {};
  // The context is finalised: a second hex() returns empty, a late update() is ignored.
  state_->Ok = false;
  return hexDigits(digest, length);
}

std::string Sha256::unavailableMessage() {
  return "SHA-256 ist nicht verfügbar (OpenSSL)";
}

}  // namespace pultwacht
