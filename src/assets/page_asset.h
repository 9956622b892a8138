#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace selvor::assets {

// One file of the embedded page as the build stored it: its key ("/" + path below page/), the
// Brotli-compressed bytes and the size they decompress to.
struct PageAsset {
  std::string_view key;
  std::span<const unsigned char> compressed;
  std::size_t size;
};

// The table the build generated from page/, sorted by key. Immutable for the life of the process.
std::span<const PageAsset> page_assets();

}  // namespace selvor::assets
