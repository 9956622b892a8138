#include "commands/command_table.h"

#include "core/build_config.h"

namespace selvor {
namespace {


using Args = std::vector<std::string>;

CommandSpec::Run not_available_yet() {
  return [](AppContext&, const Args&) -> Result<Json> {
    return Error{"Dieser Befehl ist in diesem Build noch nicht verfügbar"};
  };
}

}  // namespace

std::vector<CommandSpec> launcher_commands() {
  return {
      {"check_game_installed", false, {}, not_available_yet()},
      {"get_game_version", false, {}, not_available_yet()},
      {"launch_game", false, {}, not_available_yet()},
      {"change_install_path", false, {"newPath"}, not_available_yet()},
      {"uninstall_game", false, {}, not_available_yet()},
      {"check_for_updates", true, {}, not_available_yet()},
      {"download_and_install", true, {"installPath"}, not_available_yet()},
      {"check_launcher_update", true, {}, not_available_yet()},
      {"update_launcher", true, {}, not_available_yet()},
      {"get_launcher_version", false, {},
       [](AppContext&, const Args&) -> Result<Json> { return Json(build::kLauncherVersion); }},
      {"get_default_install_path", false, {}, not_available_yet()},
  };
}

}  // namespace selvor
