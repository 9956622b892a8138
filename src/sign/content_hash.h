#pragma once

// The hash the signed list of the archive's files gives for each file: BLAKE2b with a 32-byte
// digest and no key, in lower-case hex.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"
#include "net/download.h"

namespace selvor::sign {

// Computed over bytes as they stream past; as a download's content listener it sees the whole
// file from its first byte.
class ContentHash final : public net::ContentListener {
 public:
  ContentHash();
  ContentHash(ContentHash&&) noexcept;
  ContentHash& operator=(ContentHash&&) noexcept;
  ~ContentHash() override;

  void restart() override;
  void consume(std::span<const std::uint8_t> bytes) override;
  // The hash of everything consumed since the last restart.
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of the file at `path`, read as a stream. Fails with the system's message.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace selvor::sign
