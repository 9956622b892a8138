// selvor-launcher: the window with the launcher page. Reads no command-line option.
//
// Start-up: the display, the command router with the launcher's commands, the window "main" with
// its browser view, and the page in it. Closing the
// window ends the process with 0 at once, even while command tasks still run on their threads;
// a failure to start ends it with 101 and a message on standard error.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "core/build_config.h"
#include "net/http_get.h"
#include "platform/platform.h"
#include "shell/embedded_files.h"
#include "shell/gtk/automation_gtk.h"
#include "shell/gtk/desktop_gtk.h"
#include "shell/gtk/page_view_gtk.h"
#include "shell/launcher_back_end.h"
#include "shell/main_thread.h"
#include "shell/page_host.h"

int main(int argc, char** argv) {
  using namespace selvor;
  net::init_http_client();
  g_set_prgname("selvor-launcher");
  gdk_set_program_class("selvor-launcher");
  g_set_application_name(build::kProductName);
  // No arguments handed to GTK: the launcher takes no options, GTK's included.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "Failed to setup app: cannot open display %s\n",
                 display != nullptr ? display : "(DISPLAY is not set)");
    platform::exit_now(shell::kStartFailure);
  }
  const bool automated = shell::test_hooks::automation_requested(argc, argv);

  // Everything below lives until the process ends (main never returns); nothing is torn down.
  shell::LauncherBackEnd back_end;

  shell::GtkPageView view(automated);
  shell::GtkDesktop desktop(view.window());
  shell::PageHost page(view, desktop, back_end.context, back_end.router, back_end.events,
                       shell::run_on_main_thread, shell::embedded::bridge_transport());
  if (automated) shell::test_hooks::allow_automation(view.web_context(), view.web_view());
  shell::test_hooks::watch_page(view);

  page.load();
  view.show();
  gtk_main();
  // Task threads may still be running: no destructors, no orderly shutdown.
  platform::exit_now(0);
}
