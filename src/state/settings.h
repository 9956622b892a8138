#pragma once

#include <optional>
#include <string>

namespace selvor {

// The launcher's only persistent state: where the game was installed and which version is there.
// Both absent is the empty record. No rule binds the two together.
struct Settings {
  std::optional<std::string> install_path;
  std::optional<std::string> installed_version;

  bool operator==(const Settings&) const = default;
};

}  // namespace selvor
