#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>

#include "shell/page_view.h"

namespace selvor::shell {

// The window "main" with a WebKitGTK view: title, size, minimum size and icon as configured,
// centred, resizable. The page is served on its own URI scheme, cannot be zoomed (Ctrl with the
// wheel or with plus and minus), and a file dropped onto it is ignored. Closing the window quits
// the main loop. Lives until the process ends.
class GtkPageView final : public PageView {
 public:
  explicit GtkPageView(bool controlled_by_automation);
  GtkPageView(const GtkPageView&) = delete;
  GtkPageView& operator=(const GtkPageView&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WebKitWebContext* web_context() const { return context_; }

  // Shows the window and gives it the focus.
  void show();

  void navigate(std::string_view uri) override;
  void inject_script(std::string_view script) override;
  void post_message(std::uint64_t call, const Result<Json>& answer) override;
  void evaluate_script(std::string script, std::function<void()> done) override;

 private:
  void add_style_sheet(const char* sheet);

  struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebContext* context_;
  WebKitUserContentManager* content_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::uint64_t next_call_ = 1;
  std::map<std::uint64_t, PendingReply> pending_;
};

}  // namespace selvor::shell
