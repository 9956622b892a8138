#pragma once

#include <string>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace selvor {

// InstallInfo {installed, path, version}: whether one of the game's executable names exists in the
// recorded folder, the folder exactly as stored (null when none is recorded), and the recorded
// version when installed (else null).
Json check_game_installed(const AppContext& context);

// The recorded version, or "0.0.0"; the install folder is not looked at.
std::string get_game_version(const AppContext& context);

// The proposed folder for a first installation: "Selvor Games/SelvorLite" under the user's
// documents folder (else the home folder, else "."). Neither created nor checked.
std::string get_default_install_path();

// Records `new_path` as the install folder, keeping the recorded version. Nothing on disk is moved
// or checked. Fails only when the settings cannot be saved.
Status change_install_path(const AppContext& context, const std::string& new_path);

}  // namespace selvor
