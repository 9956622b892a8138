// Test builds only: WebDriver automation of the GTK window and the page's traces. Never in a
// shipped launcher.
#include <string>
#include <string_view>

#include "core/build_config.h"
#include "shell/gtk/automation_gtk.h"
#include "shell/test_hooks.h"

namespace selvor::shell {
namespace embedded {

// first_state_watch.js, embedded by the build into the test hooks only.
std::string_view first_state_watch();

}  // namespace embedded

namespace test_hooks {
namespace {

// The session drives the one window there is; it never gets a view of its own.
WebKitWebView* hand_over_view(WebKitAutomationSession* /*session*/, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                           gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::kProductName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

void trace_finished_load(WebKitWebView* view, WebKitLoadEvent event, gpointer /*unused*/) {
  if (event == WEBKIT_LOAD_FINISHED) {
    trace(std::string("page-loaded ") + webkit_web_view_get_uri(view));
  }
}

}  // namespace

bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") return true;
  }
  return false;
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

void watch_page(GtkPageView& view) {
  g_signal_connect(view.web_view(), "load-changed", G_CALLBACK(trace_finished_load), nullptr);
  view.inject_script(embedded::first_state_watch());
}

}  // namespace test_hooks
}  // namespace selvor::shell
