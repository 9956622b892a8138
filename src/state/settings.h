#pragma once

#include <optional>
#include <string>

namespace selvor {

// The launcher's persistent state: where the game was installed and which version is there (no
// rule binds the two together), an installation begun and not finished, and the player's download
// speed limit. All absent is the empty record.
struct Settings {
  std::optional<std::string> install_path{};
  std::optional<std::string> installed_version{};
  // The folder of an installation or update that was started and has not ended in success: its
  // partial archive there is offered to be continued on the next start.
  std::optional<std::string> unfinished_install_path{};
  // Megabytes per second a download may take; 0 for no limit.
  int download_speed_limit_mbps = 0;

  bool operator==(const Settings&) const = default;
};

}  // namespace selvor
