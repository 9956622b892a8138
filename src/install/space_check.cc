/*
 * Compares the free space of a folder's file system with a needed size and words a shortage in
 * megabytes.
 */
#include "install/space_check.h"

#include <array>
#include <charconv>
#include <system_error>

namespace selvor {

std::string megabytes_text(std::uint64_t bytes) {
  std::array<char, 32> text{};
  // The largest 64-bit count gives 16 characters, "18446744073709.6", so the buffer always
  // suffices.
  const auto written = std::to_chars(text.data(), text.data() + text.size(),
                                     static_cast<double>(bytes) / 1e6, std::chars_format::fixed, 1);
  return std::string(text.data(), written.ptr);
}

Status require_free_space(const std::filesystem::path& folder, std::uint64_t needed_bytes) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  // Exactly enough space passes: only a real shortfall is an error.
  if (error || space.available >= needed_bytes) return {};
  return Error{"Nicht genug Speicherplatz: " + megabytes_text(needed_bytes) + " MB benötigt, " +
               megabytes_text(space.available) + " MB frei"};
}

}  // namespace selvor
