/*
 * Tests a request against two rules, page address first, and blocks what meets neither.
 */
#include "shell/navigation_policy.h"

#include "shell/page_origin.h"
#include "shell/permissions.h"

namespace selvor::shell {

NavigationVerdict judge_navigation(const NavigationRequest& request) {
  if (!request.new_window && is_page_uri(request.uri)) return NavigationVerdict::kAllow;
  // A page address wanted in a new window also lands here.
  if (request.user_gesture && is_external_link(request.uri)) {
    return NavigationVerdict::kOpenExternally;
  }
  return NavigationVerdict::kBlock;
}

}  // namespace selvor::shell
