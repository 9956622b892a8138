// The shipped launcher: no automation, no page trace.
#include "shell/gtk/automation_gtk.h"

namespace selvor::shell::test_hooks {

bool automation_requested(int /*argc*/, char** /*argv*/) { return false; }
void allow_automation(WebKitWebContext* /*context*/, WebKitWebView* /*view*/) {}
void watch_page(GtkPageView& /*view*/) {}

}  // namespace selvor::shell::test_hooks
