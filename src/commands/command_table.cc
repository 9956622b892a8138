#include "commands/command_table.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "commands/page_records.h"
#include "core/build_config.h"
#include "install/download_and_install.h"
#include "install/game_update_check.h"
#include "install/unfinished_install.h"
#include "install/verify_game.h"
#include "launcher/launcher_update_check.h"
#include "launcher/update_launcher.h"
#include "platform/desktop_open.h"
#include "platform/keep_awake.h"
#include "platform/log_file.h"
#include "platform/platform.h"
#include "state/download_speed_limit.h"
#include "state/game_launch.h"
#include "state/install_queries.h"
#include "state/install_size.h"
#include "state/settings_store.h"
#include "state/uninstall_game.h"

namespace selvor {
namespace {

using Args = std::vector<std::string>;

// What the player changes about the download under way from the page: a pause, and the speed
// limit, which a running download takes up within a moment. One download runs at a time (the page
// starts no second one), so one switch serves them all.
struct DownloadControls {
  std::atomic<bool> pause_requested{false};
  std::atomic<std::uint64_t> bytes_per_second{0};

  // The options of a download starting now: not paused yet, limited as the settings say.
  net::TransferOptions start(const AppContext& context) {
    pause_requested = false;
    bytes_per_second = speed_limit_bytes_per_second(get_download_speed_limit(context));
    return net::TransferOptions{.cancelled = &pause_requested,
                                .max_bytes_per_second = &bytes_per_second};
  }
};

// The work of a download or a file check: the system is asked not to sleep until it ends, paused
// or failed included.
template <class Work>
Result<Json> keeping_awake(std::string_view reason, Work work) {
  const platform::KeepAwake awake(reason);
  return work();
}

InstallInfo installation_with_unfinished(AppContext& context) {
  InstallInfo info = check_game_installed(context);
  info.unfinished = find_unfinished_install(context);
  return info;
}

Status open_install_folder(const AppContext& context) {
  const InstallInfo info = check_game_installed(context);
  if (!info.path || !platform::path_exists(platform::path_from_utf8(*info.path))) {
    return Error{"Spiel nicht installiert"};
  }
  return platform::open_in_desktop(platform::path_from_utf8(*info.path));
}

Status open_log(const AppContext& context) {
  const std::filesystem::path log = context.app_data_dir() / platform::kLogFileName;
  if (!platform::path_exists(log)) return Error{"Noch kein Protokoll vorhanden"};
  return platform::open_in_desktop(log);
}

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
  auto controls = std::make_shared<DownloadControls>();
  return {
      {"check_game_installed",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) -> Result<Json> {
         return Json(installation_with_unfinished(c));
       }},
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
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return no_value(uninstall_game(c)); }},
      {"get_install_size",
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return as_json(get_install_size(c)); }},
      {"verify_game",
       Runs::as_task,
       {},
       [controls](AppContext& c, const Args&) {
         return keeping_awake("Spieldateien werden geprüft",
                              [&] { return as_json(verify_game(c, controls->start(c))); });
       }},
      {"pause_download",
       Runs::at_once,
       {},
       [controls](AppContext&, const Args&) -> Result<Json> {
         controls->pause_requested = true;
         return Json(nullptr);
       }},
      {"open_install_folder",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) { return no_value(open_install_folder(c)); }},
      {"open_log",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) { return no_value(open_log(c)); }},
      {"get_download_speed_limit",
       Runs::at_once,
       {},
       [](AppContext& c, const Args&) -> Result<Json> {
         return Json(get_download_speed_limit(c));
       }},
      {"set_download_speed_limit",
       Runs::at_once,
       {"limit"},
       [controls](AppContext& c, const Args& a) {
         Status kept = set_download_speed_limit(c, a[0]);
         // A download under way takes the new limit up at once.
         if (kept)
           controls->bytes_per_second = speed_limit_bytes_per_second(get_download_speed_limit(c));
         return no_value(kept);
       }},
      {"check_for_updates",
       Runs::as_task,
       {},
       [](AppContext& c, const Args&) { return as_json(check_for_updates(c)); }},
      {"download_and_install",
       Runs::as_task,
       {"installPath"},
       [controls](AppContext& c, const Args& a) {
         return keeping_awake("Spiel wird heruntergeladen", [&] {
           return as_json(download_and_install(c, a[0], controls->start(c)));
         });
       }},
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
