#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "zip/decoder.h"

namespace selvor::zip::test {

inline const std::filesystem::path kFixtures = ZIP_FIXTURE_DIR;

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Hands out `data` in pieces of at most `piece_size` bytes, so that decoders meet every boundary.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::span<const std::uint8_t> data, std::size_t piece_size)
      : data_(data), piece_size_(piece_size) {}

  Result<std::span<const std::uint8_t>> next() override {
    const std::size_t count = std::min(piece_size_, data_.size());
    const auto piece = data_.first(count);
    data_ = data_.subspan(count);
    return piece;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t piece_size_;
};

// Reads `decoder` to its end through a buffer of `buffer_size`; the error text on failure.
inline Result<std::vector<std::uint8_t>> decode_all(Decoder& decoder, std::size_t buffer_size) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(buffer_size);
  for (;;) {
    auto count = decoder.read(buffer);
    if (!count) return Error{count.error()};
    if (*count == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
  }
}

}  // namespace selvor::zip::test
