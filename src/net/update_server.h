#pragma once

#include <string>
#include <string_view>

#include "core/app_context.h"

namespace selvor::net {

// The update server's two version files: the game version and the launcher version on offer.
inline constexpr std::string_view kGameVersionFile = "version.txt";
inline constexpr std::string_view kLauncherVersionFile = "launcher-version.txt";

// The URL of one file on the update server: the configured base, "/" and the file name.
std::string server_url(const BuildSettings& settings, std::string_view file_name);

}  // namespace selvor::net
