#pragma once

// BLAKE2b-512 over a stream of bytes: the hash that a prehashed signature signs, computed as the
// bytes of a download stream past.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace selvor::sign {

class Blake2b512 {
 public:
  static constexpr std::size_t kBytes = 64;
  using Digest = std::array<std::uint8_t, kBytes>;

  Blake2b512();
  Blake2b512(Blake2b512&&) noexcept;
  Blake2b512& operator=(Blake2b512&&) noexcept;
  ~Blake2b512();

  // Starts over with no bytes.
  void restart();
  void update(std::span<const std::uint8_t> bytes);
  // The hash of the bytes given since the last restart; the stream can go on after it. Nothing
  // when the library could not set up or run the hash (out of memory) at any point since then.
  std::optional<Digest> digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace selvor::sign
