/*
 * Passes what a system's view reports on to the handlers set by its owner, and supplies the
 * fallback while a handler is unset.
 */
#include "shell/page_view.h"

namespace selvor::shell {

void PageView::take_message(PageMessage message) {
  if (message_handler_) {
    message_handler_(std::move(message));
  } else {
    // The script's call still gets its one answer, so the page is not left waiting for it.
    post_message(message.call, Error{"the launcher is not ready"});
  }
}

PageResponse PageView::answer_request(std::string_view uri) const {
  if (resource_handler_) return resource_handler_(uri);
  return {404, "Not Found", "text/plain", "no such page: " + std::string(uri)};
}

bool PageView::allows(const NavigationRequest& request) const {
  return navigation_handler_ && navigation_handler_(request);
}

void PageView::document_replaced() const {
  if (new_document_handler_) new_document_handler_();
}

}  // namespace selvor::shell
