/*
 * Builds the back end in member order: events first, since the context takes them, then the
 * context, which the router needs. The log comes last because its folder is read from the context.
 */
#include "shell/launcher_back_end.h"

#include <cstdio>
#include <string>
#include <utility>

#include "commands/command_table.h"
#include "core/build_config.h"
#include "core/built_in_settings.h"
#include "core/launcher_log.h"
#include "platform/platform.h"
#include "shell/main_thread.h"

namespace selvor::shell {
namespace {

std::filesystem::path app_data_dir_or_exit() {
  auto folder = platform::app_data_dir(build::kAppIdentifier);
  if (!folder) {
    std::fputs("no app data dir\n", stderr);
    // The dereference below relies on this call not returning.
    platform::exit_now(kStartFailure);
  }
  return *folder;
}

}  // namespace

LauncherBackEnd::LauncherBackEnd()
    : events(run_on_main_thread),
      context(built_in_settings(), app_data_dir_or_exit(), events),
      router(context, launcher_commands()) {
  auto opened = platform::LogFile::open(context.app_data_dir());
  if (!opened) {
    std::fprintf(stderr, "launcher.log: %s\n", opened.error().c_str());
    // Leaves log null; the other members are already built.
    return;
  }
  log = std::move(opened).value();
  log_line("launcher",
           std::string(build::kProductName) + " " + build::kLauncherVersion + " started");
}

}  // namespace selvor::shell
