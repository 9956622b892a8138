// Any bytes as a Deflate64 stream, handed over in pieces whose size the first byte chooses so that
// every input boundary gets its turn. Nothing may crash, and memory stays fixed whatever the data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zip/inflate64.h"

namespace {

// Deflate64 expands a few bits into 64 KiB; the decoder's output is not kept, only bounded.
constexpr std::size_t kOutputLimit = std::size_t{8} << 20;

class PieceSource final : public selvor::zip::ByteSource {
 public:
  PieceSource(std::span<const std::uint8_t> data, std::size_t piece_size)
      : data_(data), piece_size_(piece_size) {}

  selvor::Result<std::span<const std::uint8_t>> next() override {
    const std::size_t count = std::min(piece_size_, data_.size());
    const auto piece = data_.first(count);
    data_ = data_.subspan(count);
    return piece;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t piece_size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece_size = data[0] < 128 ? std::size_t{data[0]} + 1 : std::size_t{1} << 20;
  PieceSource source(std::span(data + 1, size - 1), piece_size);
  auto decoder = selvor::zip::make_inflate64_decoder(source);
  std::vector<std::uint8_t> buffer(std::size_t{1} + (data[0] % 7) * 10000);
  std::size_t total = 0;
  while (total < kOutputLimit) {
    auto count = decoder->read(buffer);
    if (!count || *count == 0) break;
    total += *count;
  }
  return 0;
}
