/*
 * Answers questions about the installation from the stored settings, which are loaded afresh on
 * each call. Only check_game_installed also looks at the disk; the version is taken from the
 * settings as recorded. change_install_path is the one function here that writes.
 */
#include "state/install_queries.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/platform.h"
#include "state/settings_store.h"

namespace selvor {
namespace {

// Every platform's executable counts, in this order, whichever platform asks.
constexpr std::array<std::string_view, 3> kGameExecutableNames = {
    "SelvorLite.app", "SelvorLite.exe", "SelvorLite.x86_64"};

constexpr char kUnknownVersion[] = "0.0.0";

constexpr char kInvalidInstallPath[] = "Ungültiger Installationspfad";

}  // namespace

InstallInfo check_game_installed(const AppContext& context) {
  const Settings settings = load_settings(context);
  if (!settings.install_path) return {};
  const std::string& folder = *settings.install_path;
  // One existing name is enough, and the search stops at the first hit.
  const bool installed = std::any_of(
      kGameExecutableNames.begin(), kGameExecutableNames.end(), [&folder](std::string_view name) {
        return platform::path_exists(platform::path_from_utf8(platform::join_path(folder, name)));
      });
  // The folder is returned even when no executable was found, but the recorded version is withheld
  // then.
  return {installed, folder, installed ? settings.installed_version : std::nullopt};
}

std::string get_game_version(const AppContext& context) {
  return load_settings(context).installed_version.value_or(kUnknownVersion);
}

std::string get_default_install_path() {
  return platform::join_path(platform::join_path(platform::documents_or_home_dir(), "Selvor Games"),
                             "SelvorLite");
}

Status change_install_path(const AppContext& context, const std::string& new_path) {
  if (!platform::is_local_absolute_path(new_path)) return Error{kInvalidInstallPath};
  // The settings are loaded whole and saved whole, so changing the path leaves the other values as
  // they were.
  Settings settings = load_settings(context);
  settings.install_path = new_path;
  return save_settings(context, settings);
}

}  // namespace selvor
