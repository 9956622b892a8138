/*
 * Streams a file through libsodium's BLAKE2b and returns the digest as 64 hex characters, holding
 * one piece of the file in memory at a time.
 */
#include "sign/content_hash.h"

#include <sodium.h>

#include <cstdint>
#include <span>

#include "platform/file.h"

namespace selvor::sign {

Result<std::string> hash_file(const std::filesystem::path& path) {
  constexpr std::size_t kDigestBytes = 32;
  // Picks the fastest implementation; the plain one serves when it fails.
  [[maybe_unused]] const int ready = sodium_init();
  crypto_generichash_state hash;
  // The digest length is part of BLAKE2b's parameters, so a 32-byte hash is not the first half of
  // a 64-byte one. The same length must be given here and when finishing.
  crypto_generichash_init(&hash, nullptr, 0, kDigestBytes);
  const Status read = platform::read_in_pieces(
      path, std::size_t{256} << 10, [&hash](std::span<const std::uint8_t> piece) {
        crypto_generichash_update(&hash, piece.data(), piece.size());
        return true;
      });
  if (!read) return read.failure();
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&hash, digest, sizeof digest);
  // Two characters for each of the 32 bytes and one for the terminator sodium_bin2hex writes: 65.
  char text[2 * kDigestBytes + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return std::string(text);
}

}  // namespace selvor::sign
