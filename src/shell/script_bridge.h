#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/command_router.h"
#include "shell/event_delivery.h"
#include "shell/shell_operations.h"

namespace selvor::shell {

// The page's way into the back end: the script interface (bridge.js) and the message handler
// behind it. Each call is answered exactly once, on the main thread, whichever thread the command
// finished on. Only the embedded page may call: a message must carry the secret that only the
// page's top frame was given, and the view must be showing the embedded page.
class ScriptBridge {
 public:
  ScriptBridge(AppContext& context, CommandRouter& router, ShellOperations& operations,
               EventDelivery& events);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // Puts the script interface into `manager`'s pages and starts taking their messages.
  void install(WebKitUserContentManager* manager);

  // The view whose page may call.
  void attach(WebKitWebView* view) { view_ = view; }

 private:
  struct PendingReply {
    std::string command;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void take(JSCValue* message, WebKitScriptMessageReply* reply);
  bool from_embedded_page(const Json& message) const;
  Reply answer_later(std::uint64_t call);
  void answer(std::uint64_t call, const Result<Json>& result);

  AppContext& context_;
  CommandRouter& router_;
  ShellOperations& operations_;
  EventDelivery& events_;
  const std::string secret_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t next_call_ = 1;
  std::map<std::uint64_t, PendingReply> pending_;  // main thread only
};

}  // namespace selvor::shell
