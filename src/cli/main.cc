// selvor-cli: runs one launcher command through the same router as the window, without a display.
//
//   selvor-cli [--base-url URL] [--public-key KEY] COMMAND [ARGS_JSON]
//
// Prints each event as {"event":...,"payload":...}, then {"ok":<result>} or {"error":"<text>"}.
// Exit codes: 0 ok, 1 error answer, 2 usage error, 101 no per-user data folder.

#include <cstdio>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "commands/command_table.h"
#include "core/build_config.h"
#include "core/built_in_settings.h"
#include "core/command_router.h"
#include "core/launcher_log.h"
#include "net/http_get.h"
#include "platform/log_file.h"
#include "platform/platform.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kNoAppDataDir = 101;  // as the window's start failure

int usage(const char* problem) {
  std::fprintf(stderr,
               "selvor-cli: %s\nusage: selvor-cli [--base-url URL] [--public-key KEY] COMMAND "
               "[ARGS_JSON]\n",
               problem);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  selvor::net::init_http_client();
  selvor::BuildSettings settings = selvor::built_in_settings();
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--base-url" || arg == "--public-key") && i + 1 < argc) {
      (arg == "--base-url" ? settings.download_base_url : settings.release_public_key) = argv[++i];
    } else if (arg.starts_with("--")) {
      return usage("unknown or incomplete option");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return usage("expected COMMAND [ARGS_JSON]");

  selvor::CallArgs args;
  if (positional.size() == 2) {
    args.json = selvor::Json::parse(positional[1], nullptr, /*allow_exceptions=*/false);
    if (!args.json.is_object()) return usage("ARGS_JSON must be a JSON object");
  }

  // Without its per-user data folder the launcher could keep no state at all.
  const auto app_data_dir = selvor::platform::app_data_dir(selvor::build::kAppIdentifier);
  if (!app_data_dir) {
    std::fputs("no app data dir\n", stderr);
    selvor::platform::exit_now(kNoAppDataDir);
  }
  // The same log as the window's; without it the command runs all the same. exit_now writes it out.
  auto log = selvor::platform::LogFile::open(*app_data_dir);
  if (!log) std::fprintf(stderr, "launcher.log: %s\n", log.error().c_str());
  selvor::log_line("launcher",
                   std::string("selvor-cli ") + selvor::build::kLauncherVersion + " started");
  selvor::CliContext context(settings, *app_data_dir);
  if (const selvor::Status started = context.start(); !started) {
    context.print_line(selvor::Json{{"error", started.error()}}.dump());
    selvor::platform::exit_now(1);
  }
  selvor::CommandRouter router(context, selvor::launcher_commands());
  std::promise<selvor::Result<selvor::Json>> answer;
  const std::string name(positional[0]);
  const bool taken = router.dispatch(
      name, std::move(args), [&answer](auto result) { answer.set_value(std::move(result)); });
  const auto result =
      taken ? answer.get_future().get()
            : selvor::Result<selvor::Json>(selvor::Error{selvor::command_not_found_text(name)});
  if (result.ok()) {
    context.print_line(selvor::Json{{"ok", result.value()}}.dump());
    selvor::platform::exit_now(0);
  }
  context.print_line(selvor::Json{{"error", result.error()}}.dump());
  selvor::platform::exit_now(1);
}
