#pragma once

#include <string_view>

#include "core/app_context.h"
#include "core/command_router.h"
#include "shell/desktop.h"
#include "shell/event_delivery.h"

namespace selvor::shell {

// The shell operations the permission list grants the page: event subscription and sending, the
// folder picker and the external-link opener. The caller has checked the permission list.
class ShellOperations {
 public:
  ShellOperations(AppContext& context, EventDelivery& events, Desktop& desktop);

  // Main thread. Answers through `reply` exactly once, at once or (the folder picker) when the
  // user has answered.
  void call(std::string_view operation, const CallArgs& args, const Reply& reply);

 private:
  AppContext& context_;
  EventDelivery& events_;
  Desktop& desktop_;
};

}  // namespace selvor::shell
