#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/page_view_gtk.h"

// The GTK window's test hooks (see test_hooks.h): WebDriver automation and the page's traces.
// The shipped launcher links automation_off_gtk.cc, which reads no command line and accepts no
// automation; test builds link automation_on_gtk.cc.
namespace selvor::shell::test_hooks {

// Test builds: true when started with "--automation" (a WebDriver session drives the window).
bool automation_requested(int argc, char** argv);

// Test builds, with automation requested: lets the WebDriver session take `view`.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

// Test builds: traces "page-loaded <uri>" whenever a document in `view` has finished loading, and
// "first-state-shown <state>" once the page says it has painted its first state
// (testing/first_state_watch.js). Before the page is loaded.
void watch_page(GtkPageView& view);

}  // namespace selvor::shell::test_hooks
