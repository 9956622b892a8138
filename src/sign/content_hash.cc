#include "sign/content_hash.h"

#include <sodium.h>

#include <vector>

#include "platform/file.h"

namespace selvor::sign {

constexpr std::size_t kDigestBytes = 32;

struct ContentHash::State {
  crypto_generichash_state hash;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
  // Picks the fastest implementation; the plain one serves when it fails.
  [[maybe_unused]] const int ready = sodium_init();
  restart();
}
ContentHash::ContentHash(ContentHash&&) noexcept = default;
ContentHash& ContentHash::operator=(ContentHash&&) noexcept = default;
ContentHash::~ContentHash() = default;

void ContentHash::restart() { crypto_generichash_init(&state_->hash, nullptr, 0, kDigestBytes); }

void ContentHash::consume(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_->hash, bytes.data(), bytes.size());
}

std::string ContentHash::hex() const {
  crypto_generichash_state copy = state_->hash;  // final() ends the state; this one goes on
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&copy, digest, sizeof digest);
  char text[2 * kDigestBytes + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return file.failure();
  ContentHash hash;
  std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
  for (std::uint64_t offset = 0;;) {
    auto count = file->read_at(offset, buffer);
    if (!count) return count.failure();
    if (*count == 0) break;
    hash.consume(std::span(buffer).first(*count));
    offset += *count;
  }
  return hash.hex();
}

}  // namespace selvor::sign
