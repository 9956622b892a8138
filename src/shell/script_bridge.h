#pragma once

#include <string>
#include <string_view>

#include "core/command_router.h"
#include "shell/event_delivery.h"
#include "shell/main_thread.h"
#include "shell/page_view.h"
#include "shell/shell_operations.h"
#include "shell/start_calls.h"

namespace selvor::shell {

// The page's way into the back end: the script interface (bridge.js) and the handling of its
// messages. Each call is answered exactly once, on the main thread, whichever thread the command
// finished on, and only after the events sent before the answer. Only the embedded page may call:
// a message must carry the secret that only the page's top frame was given, and come from a
// document of the page's origin.
class ScriptBridge {
 public:
  ScriptBridge(AppContext& context, CommandRouter& router, ShellOperations& operations,
               EventDelivery& events, PageView& view, MainThread main_thread);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // The script for the page's top frame: bridge.js over the view's `transport` (a script
  // expression for the function that sends one message and promises its answer), with this run's
  // secret and the page's start calls.
  std::string page_script(std::string_view transport, const StartCalls& start) const;

  // Main thread: one message of the page.
  void take(PageMessage message);

 private:
  Reply reply_to(std::uint64_t call, std::string command);
  void answer(std::uint64_t call, const std::string& command, const Result<Json>& result);

  AppContext& context_;
  CommandRouter& router_;
  ShellOperations& operations_;
  EventDelivery& events_;
  PageView& view_;
  MainThread main_thread_;
  const std::string secret_;
};

}  // namespace selvor::shell
