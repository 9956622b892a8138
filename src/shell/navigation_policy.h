#pragma once

#include <string_view>

namespace selvor::shell {

enum class NavigationVerdict {
  kAllow,           // stays on the embedded page
  kOpenExternally,  // ignored here, handed to the user's default handler instead
  kBlock,           // ignored
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window;    // the page asked for a new window (target="_blank", window.open)
  bool user_gesture;  // the user clicked a link; scripts alone never open anything outside
};

// What happens to a navigation or new-window request of the page. The page never leaves its own
// origin and the launcher never opens a second window; a link the user clicks towards the web,
// mail or phone goes to the system's handler for it.
NavigationVerdict judge_navigation(const NavigationRequest& request);

}  // namespace selvor::shell
