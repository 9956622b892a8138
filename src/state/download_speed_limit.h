#pragma once

#include <cstdint>
#include <string>

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// The player's download speed limit in megabytes per second as the settings keep it; 0 for none.
int get_download_speed_limit(const AppContext& context);

// Keeps `limit` (the decimal text of a whole number from 0 to 100000, 0 for none) in the settings.
// Refuses anything else with "Ungültige Download-Geschwindigkeit: " and the text; fails when the
// settings cannot be saved.
Status set_download_speed_limit(const AppContext& context, const std::string& limit);

// The limit in bytes per second a download applies; 0 for none.
std::uint64_t speed_limit_bytes_per_second(int megabytes_per_second);

}  // namespace selvor
