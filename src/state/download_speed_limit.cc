/*
 * Converts the download speed limit between the user's text, the stored whole number and the bytes
 * per second a transfer works with.
 */
#include "state/download_speed_limit.h"

#include <charconv>
#include <cstdint>

#include "state/settings_store.h"

namespace selvor {
namespace {

constexpr int kHighestLimit = 100'000;

}  // namespace

int get_download_speed_limit(const AppContext& context) {
  return load_settings(context).download_speed_limit_mbps;
}

Status set_download_speed_limit(const AppContext& context, const std::string& limit) {
  int value = -1;
  const char* end = limit.data() + limit.size();
  const auto [parsed_to, error] = std::from_chars(limit.data(), end, value);
  // from_chars skips no spaces and takes no plus sign. "12x" stops before the end, "-5" parses but
  // is negative, and an overflowing number sets the error.
  if (limit.empty() || error != std::errc{} || parsed_to != end || value < 0 ||
      value > kHighestLimit) {
    return Error{"Ungültige Download-Geschwindigkeit: " + limit};
  }
  Settings settings = load_settings(context);
  settings.download_speed_limit_mbps = value;
  return save_settings(context, settings);
}

std::uint64_t speed_limit_bytes_per_second(int megabytes_per_second) {
  // Widened before multiplying, since 100000 times 1,000,000 does not fit a 32-bit int.
  return megabytes_per_second > 0 ? static_cast<std::uint64_t>(megabytes_per_second) * 1'000'000
                                  : 0;
}

}  // namespace selvor
