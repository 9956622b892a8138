// On Linux the system's OpenSSL, which the HTTP client already brings along, hashes about twice
// as fast as libsodium's BLAKE2b on the same processor (bench/install): the hash runs beside the
// download, so its speed bounds how fast a large download can be checked.

#include <openssl/evp.h>

#include "sign/blake2b.h"

namespace selvor::sign {

struct Blake2b512::State {
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
  bool ok = false;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) { restart(); }
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;
Blake2b512::~Blake2b512() = default;

void Blake2b512::restart() {
  state_->ok = state_->context != nullptr &&
               EVP_DigestInit_ex(state_->context.get(), EVP_blake2b512(), nullptr) == 1;
}

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
  if (state_->ok)
    state_->ok = EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<Blake2b512::Digest> Blake2b512::digest() const {
  if (!state_->ok) return std::nullopt;
  // Finishing spends a context, so a copy is finished and the stream can go on.
  const std::unique_ptr<EVP_MD_CTX, State::ContextDeleter> copy(EVP_MD_CTX_new());
  Digest digest{};
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest.data(), &size) != 1 || size != kBytes) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace selvor::sign
