#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace selvor::shell {

struct MainWindow {
  GtkWindow* window;
  WebKitWebView* view;
};

// The window "main" with the browser view that shows the embedded page: title, size, minimum
// size and icon as configured, centred, resizable. The page cannot be zoomed (Ctrl with the wheel
// or with plus and minus), a file dropped onto it is ignored, and it never navigates away from
// the embedded origin. Closing the window quits the main loop. Not shown yet.
MainWindow create_main_window(WebKitWebContext* context, WebKitUserContentManager* content,
                              bool controlled_by_automation);

// Shows the window and loads the page into it.
void show_main_window(const MainWindow& main);

}  // namespace selvor::shell
