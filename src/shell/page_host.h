#pragma once

#include <string_view>

#include "core/command_router.h"
#include "shell/desktop.h"
#include "shell/event_delivery.h"
#include "shell/page_view.h"
#include "shell/script_bridge.h"
#include "shell/shell_operations.h"

namespace selvor::shell {

// The launcher's page in a browser view, the same on every system: the view's files come from the
// embedded page, its messages go through the script bridge, its navigations follow the navigation
// rules, and a new document drops the old one's listeners. Lives as long as the view.
class PageHost {
 public:
  // `transport` is the view's part of the bridge script (see ScriptBridge::page_script).
  PageHost(PageView& view, Desktop& desktop, AppContext& context, CommandRouter& router,
           EventDelivery& events, MainThread main_thread, std::string_view transport);
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Main thread: loads the page into the view.
  void load();

 private:
  bool allow_navigation(const NavigationRequest& request);

  PageView& view_;
  Desktop& desktop_;
  ShellOperations operations_;
  ScriptBridge bridge_;
  std::string transport_;
};

}  // namespace selvor::shell
