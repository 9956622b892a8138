#include "commands/command_table.h"

#include "commands/page_records.h"
#include "core/build_config.h"
#include "install/download_and_install.h"
#include "install/game_update_check.h"
#include "launcher/launcher_update_check.h"
#include "launcher/update_launcher.h"
#include "state/game_launch.h"
#include "state/install_queries.h"
#include "state/settings_store.h"
#include "state/uninstall_game.h"

namespace selvor {
namespace {

using Args = std::vector<std::string>;

// Commands without a value answer null.
Result<Json> no_value(const Status& status) {
  if (!status) return status.failure();
  return Json(nullptr);
}

// A value goes to the page in its JSON form (page_records.h for the records).
template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return result.failure();
  return Json(std::move(result).value());
}

}  // namespace

std::vector<CommandSpec> launcher_commands() {
  return {
      {"check_game_installed",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) -> Result<Json> { return Json(check_game_installed(c)); }},
      {"get_game_version",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) -> Result<Json> { return Json(get_game_version(c)); }},
      {"launch_game",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) { return no_value(launch_game(c)); }},
      {"change_install_path",
       Runs::at_once,
       {"newPath"},
       [](AppContext& c, const Args& a) { return no_value(change_install_path(c, a[0])); }},
      {"uninstall_game",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) { return no_value(uninstall_game(c)); }},
      {"check_for_updates",
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return as_json(check_for_updates(c)); }},
      {"download_and_install",
       Runs::as_task,
       {"installPath"},
       [](AppContext& c, const Args& a) { return as_json(download_and_install(c, a[0])); }},
      {"check_launcher_update",
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return as_json(check_launcher_update(c)); }},
      {"update_launcher",
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return no_value(update_launcher(c)); }},
      {"get_launcher_version",
       Runs::at_once,
       {},
       [](AppContext&, const Args&) -> Result<Json> { return Json(build::kLauncherVersion); }},
      {"get_default_install_path",
       Runs::at_once,
       {},
       [](AppContext&, const Args&) -> Result<Json> { return Json(get_default_install_path()); }},
  };
}

}  // namespace selvor
