#pragma once

#include <windows.h>
// After windows.h; see webview2_loader_win32.h.
#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/page_view.h"
#include "shell/win32/com_ptr_win32.h"
#include "shell/win32/main_window_win32.h"
#include "shell/win32/webview2_loader_win32.h"

namespace selvor::shell {

// A WebView2 controller filling the window "main". The page is served through the view's resource
// requests on kPageOrigin; zoom, the developer tools, the status bubble, the browser's own
// accelerator keys and dropped files are off (the context menu stays, as in the GTK window). Lives
// until the process ends.
class WebView2PageView final : public PageView {
 public:
  using Created = std::function<void(Result<std::unique_ptr<WebView2PageView>>)>;

  // Main thread: starts the browser engine and its view in `window`; `done` gets the view, or a
  // description of what failed, later on the main thread. `content` is the window's.
  static void create(const WebView2Loader& loader, HWND window, WindowContent& content,
                     Created done);

  WebView2PageView(const WebView2PageView&) = delete;
  WebView2PageView& operator=(const WebView2PageView&) = delete;
  ~WebView2PageView() override;

  void navigate(std::string_view uri) override;
  void inject_script(std::string_view script) override;
  void post_message(std::uint64_t call, const Result<Json>& answer) override;
  void evaluate_script(std::string script, std::function<void()> done) override;

 private:
  WebView2PageView(ComPtr<ICoreWebView2Environment> environment,
                   ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> view);

  // Called once by create(), each step in its turn; the first that fails ends the view.
  Status configure(WindowContent& content, HWND window);
  Status turn_off_browser_features();
  HRESULT serve_page_files();
  HRESULT take_page_messages();
  HRESULT keep_navigations_in_place();
  HRESULT forget_calls_of_old_documents();
  void fill(WindowContent& content, HWND window);

  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::uint64_t next_call_ = 1;
  // The calls of the current document not answered yet, with the page's own number for each.
  std::map<std::uint64_t, std::optional<std::uint64_t>> callers_;
  int scripts_being_added_ = 0;
  std::optional<std::wstring> navigation_waiting_;  // until the injected scripts are in place
};

}  // namespace selvor::shell
