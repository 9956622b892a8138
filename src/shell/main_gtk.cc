// selvor-launcher: the window with the launcher page. Reads no command-line option.
//
// Start-up: the display, the command router with the launcher's commands, the browser engine
// with the embedded page's scheme and the script bridge, then the window "main". Closing the
// window ends the process with 0 at once, even while command tasks still run on their threads;
// a failure to start ends it with 101 and a message on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "commands/command_table.h"
#include "core/build_config.h"
#include "core/command_router.h"
#include "platform/platform.h"
#include "shell/event_delivery.h"
#include "shell/main_window.h"
#include "shell/page_scheme.h"
#include "shell/script_bridge.h"
#include "shell/shell_context.h"
#include "shell/shell_operations.h"
#include "shell/test_hooks.h"

namespace {

constexpr int kStartFailure = 101;

}  // namespace

int main(int argc, char** argv) {
  using namespace selvor;
  g_set_prgname("selvor-launcher");
  gdk_set_program_class("selvor-launcher");
  g_set_application_name(build::kProductName);
  // No arguments handed to GTK: the launcher takes no options, GTK's included.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "Failed to setup app: cannot open display %s\n",
                 display != nullptr ? display : "(DISPLAY is not set)");
    platform::exit_now(kStartFailure);
  }
  const bool automated = shell::test_hooks::automation_requested(argc, argv);

  // Everything below lives until the process ends (main never returns); nothing is torn down.
  shell::EventDelivery events;
  shell::ShellContext context(BuildSettings{build::kDownloadBaseUrl, build::kReleasePublicKey},
                              events);
  CommandRouter router(context, launcher_commands());

  WebKitWebContext* web_context = webkit_web_context_new();
  shell::register_page_scheme(web_context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const shell::MainWindow window = shell::create_main_window(web_context, content, automated);
  shell::ShellOperations operations(context, events, window.window);
  shell::ScriptBridge bridge(context, router, operations, events);
  bridge.install(content);
  bridge.attach(window.view);
  events.attach(window.view);
  if (automated) shell::test_hooks::allow_automation(web_context, window.view);
  shell::test_hooks::watch_page(window.view);

  shell::show_main_window(window);
  gtk_main();
  // Task threads may still be running: no destructors, no orderly shutdown.
  platform::exit_now(0);
}
