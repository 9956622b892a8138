// The Windows build has no OpenSSL (its HTTP client uses the system's TLS), so libsodium, which
// checks the signatures anyway, hashes too.

#include <sodium.h>

#include "sign/blake2b.h"

namespace selvor::sign {

struct Blake2b512::State {
  crypto_generichash_state hash;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) { restart(); }
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;
Blake2b512::~Blake2b512() = default;

void Blake2b512::restart() {
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
}

std::optional<Blake2b512::Digest> Blake2b512::digest() const {
  static_assert(crypto_generichash_BYTES_MAX == kBytes);
  // Finishing spends the state, so a copy is finished and the stream can go on.
  crypto_generichash_state copy = state_->hash;
  Digest digest{};
  if (crypto_generichash_final(&copy, digest.data(), digest.size()) != 0) return std::nullopt;
  return digest;
}

}  // namespace selvor::sign
