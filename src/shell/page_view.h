#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"
#include "shell/shell_rules.h"

namespace selvor::shell {

// One message of the bridge script (bridge.js) to the shell.
struct PageMessage {
  Json body;               // as the script sent it; null when it was no JSON
  std::string source_uri;  // the document the view says it came from
  std::uint64_t call;      // the view's handle for answering it
};

// The answer to a request for a file of the page's origin.
struct PageResponse {
  int status;
  std::string reason;
  std::string content_type;
  std::string body;
};

// The browser view the page lives in, as the shell's logic sees it: everything else about the
// launcher's window is the same on every system. Each system implements it in one file
// (page_view_gtk.cc, page_view_win32.cc); the tests use a fake. Main thread only.
class PageView {
 public:
  using MessageHandler = std::function<void(PageMessage)>;
  using ResourceHandler = std::function<PageResponse(std::string_view uri)>;
  // True lets the navigation happen.
  using NavigationHandler = std::function<bool(const NavigationRequest&)>;

  virtual ~PageView() = default;

  // Loads `uri` into the top frame.
  virtual void navigate(std::string_view uri) = 0;

  // Runs `script` in the top frame of every document of the page's origin from now on, before
  // any of the document's own scripts.
  virtual void inject_script(std::string_view script) = 0;

  // Answers the message `call` once, with a value or an error text.
  virtual void post_message(std::uint64_t call, const Result<Json>& answer) = 0;

  // Runs `script` in the current document and calls `done` once it has run, failed, or could not
  // run because the document went away.
  virtual void evaluate_script(std::string script, std::function<void()> done) = 0;

  // Main thread, before navigate(): who takes the view's happenings.
  // The bridge script's messages.
  void on_message(MessageHandler handler) { message_handler_ = std::move(handler); }
  // The requests for files of the page's origin (kPageOrigin).
  void on_resource_request(ResourceHandler handler) { resource_handler_ = std::move(handler); }
  // Each navigation and each new window the page asks for.
  void on_navigation(NavigationHandler handler) { navigation_handler_ = std::move(handler); }
  // A new document has replaced the page: the old one's listeners are gone.
  void on_new_document(std::function<void()> handler) {
    new_document_handler_ = std::move(handler);
  }

 protected:
  // For the implementations, to pass on what happened. Before a handler is set, a message is
  // answered with an error, a request finds nothing and a navigation is refused.
  void take_message(PageMessage message);
  PageResponse answer_request(std::string_view uri) const;
  bool allows(const NavigationRequest& request) const;
  void document_replaced() const;

 private:
  MessageHandler message_handler_;
  ResourceHandler resource_handler_;
  NavigationHandler navigation_handler_;
  std::function<void()> new_document_handler_;
};

}  // namespace selvor::shell
