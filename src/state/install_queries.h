#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// An installation that was begun and can be continued: its folder and how far its archive got.
struct UnfinishedInstall {
  std::string path;
  std::uint64_t downloaded = 0;  // bytes of the archive on the disk
  std::uint64_t total = 0;       // the archive's length

  bool operator==(const UnfinishedInstall&) const = default;
};

// What check_game_installed finds.
struct InstallInfo {
  bool installed = false;              // one of the game's executable names is in the folder
  std::optional<std::string> path;     // the recorded folder as stored, also when not installed
  std::optional<std::string> version;  // the recorded version, only when installed
  // Filled in by the command from the install area (find_unfinished_install); none here.
  std::optional<UnfinishedInstall> unfinished{};

  bool operator==(const InstallInfo&) const = default;
};

// Whether the game is in the recorded install folder, that folder, and the recorded version.
InstallInfo check_game_installed(const AppContext& context);

// The recorded version, or "0.0.0"; the install folder is not looked at.
std::string get_game_version(const AppContext& context);

// The proposed folder for a first installation: "Selvor Games/SelvorLite" under the user's
// documents folder (else the home folder, else "."). Neither created nor checked.
std::string get_default_install_path();

// Records `new_path` as the install folder, keeping the recorded version. Nothing on disk is moved
// or checked. Refuses with "Ungültiger Installationspfad" what is not the absolute path of a local
// folder (platform::is_local_absolute_path), and fails when the settings cannot be saved.
Status change_install_path(const AppContext& context, const std::string& new_path);

}  // namespace selvor
