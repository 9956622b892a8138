#pragma once

#include <memory>

#include "core/command_router.h"
#include "platform/log_file.h"
#include "shell/event_delivery.h"
#include "shell/shell_context.h"

namespace selvor::shell {

// The exit code of a launcher that could not start; a message on standard error says why.
inline constexpr int kStartFailure = 101;

// The back end of the launcher window, set up the same way on every system once the window
// toolkit runs: the per-user data folder, the events toward the page (delivered on the main
// thread), the commands' context and their router. Without a data folder the launcher could keep
// no state at all, so construction then ends the process with kStartFailure. The log in that
// folder is opened before any command runs; without it the launcher runs all the same. Lives until
// the process ends, which writes out what the log still holds (platform::exit_now).
struct LauncherBackEnd {
  LauncherBackEnd();

  EventDelivery events;
  ShellContext context;
  CommandRouter router;
  std::unique_ptr<platform::LogFile> log;  // none when it could not be opened
};

}  // namespace selvor::shell
