#include "shell/page_host.h"

#include <string>
#include <utility>

#include "shell/page_files.h"
#include "shell/start_calls.h"

namespace selvor::shell {

PageHost::PageHost(PageView& view, Desktop& desktop, AppContext& context, CommandRouter& router,
                   EventDelivery& events, MainThread main_thread, std::string_view transport)
    : view_(view),
      desktop_(desktop),
      operations_(context, events, desktop),
      bridge_(context, router, operations_, events, view, std::move(main_thread)),
      transport_(transport) {
  events.attach(view);
  view.on_message([this](PageMessage message) { bridge_.take(std::move(message)); });
  view.on_resource_request(serve_page_file);
  view.on_navigation(
      [this](const NavigationRequest& request) { return allow_navigation(request); });
  view.on_new_document([&events] { events.page_replaced(); });
}

void PageHost::load() {
  // What the page does first at every start, as its document declares it (page/index.html): its
  // subscriptions, then its checks. Made by the bridge as soon as the document starts, their
  // answers are in when the page's script runs, and its first frame shows the page's first state.
  view_.inject_script(bridge_.page_script(transport_, embedded_page_start_calls()));
  view_.navigate(page_start_uri());
}

bool PageHost::allow_navigation(const NavigationRequest& request) {
  switch (judge_navigation(request)) {
    case NavigationVerdict::kAllow:
      return true;
    case NavigationVerdict::kOpenExternally:
      // Failing to find a handler is the system's business; the page stays as it is either way.
      (void)desktop_.open_externally(std::string(request.uri));
      return false;
    case NavigationVerdict::kBlock:
      return false;
  }
  return false;
}

}  // namespace selvor::shell
