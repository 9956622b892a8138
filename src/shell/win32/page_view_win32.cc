/*
 * Shows the launcher page in a WebView2 control and carries messages between the page and the
 * launcher. create() runs a chain of asynchronous steps, environment, controller, then
 * configure(), and hands out the view only when all have succeeded. After that, the control's
 * events call back into the object: requests are answered by serve(), page messages enter through
 * receive(), and their answers leave through post_message(), matched by the call numbers in
 * `callers_`. The state has no lock, so everything here belongs on the main thread.
 */
#include "shell/win32/page_view_win32.h"

#include <shlwapi.h>

#include <utility>

#include "platform/utf16_win32.h"
#include "shell/win32/com_handler_win32.h"

namespace selvor::shell {
namespace {

using EnvironmentCreated =
    ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCreated = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;
using MessageReceived = ComHandler<ICoreWebView2WebMessageReceivedEventHandler,
                                   IID_ICoreWebView2WebMessageReceivedEventHandler>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_ICoreWebView2WebResourceRequestedEventHandler>;
using NavigationStarting = ComHandler<ICoreWebView2NavigationStartingEventHandler,
                                      IID_ICoreWebView2NavigationStartingEventHandler>;
using NewWindowRequested = ComHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                      IID_ICoreWebView2NewWindowRequestedEventHandler>;
using ContentLoading = ComHandler<ICoreWebView2ContentLoadingEventHandler,
                                  IID_ICoreWebView2ContentLoadingEventHandler>;
using ScriptExecuted = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                                  IID_ICoreWebView2ExecuteScriptCompletedHandler>;
using ScriptAdded =
    ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;

// Text WebView2 hands out, freed with CoTaskMemFree.
std::string take_text(LPWSTR text) {
  // The pointer stays null when the getter that should have filled it failed; callers then get an
  // empty string.
  if (text == nullptr) return {};
  std::string utf8 = platform::to_utf8(text);
  CoTaskMemFree(text);
  return utf8;
}

Error failure(std::string_view what, HRESULT result) {
  return Error{std::string(what) + ": " + hresult_text(result)};
}

// Gives a handler to an add_* call, which keeps its own reference.
template <class Handler, class Add>
HRESULT add_handler(Add add, typename Handler::Function function) {
  // The token is dropped, so a handler cannot be removed singly and stays for the life of the
  // view. The temporary handler lives until `add` has returned, long enough for WebView2 to take
  // its reference.
  EventRegistrationToken token{};
  return add(Handler::make(std::move(function)).get(), &token);
}

}  // namespace

void WebView2PageView::create(const WebView2Loader& loader, HWND window, WindowContent& content,
                              Created done) {
  // Builds the second callback of the chain once the environment exists. The callbacks outlive
  // this call, so they hold `done` and the environment by value; `content` is held by reference
  // and must still exist when the controller arrives.
  const auto controller_created = [window, &content,
                                   done](ComPtr<ICoreWebView2Environment> environment) {
    return [window, &content, done, environment](HRESULT result,
                                                 ICoreWebView2Controller* lent_controller) {
      // The argument is only lent for the callback, so a reference is counted to keep the
      // controller afterwards.
      const auto controller = ComPtr<ICoreWebView2Controller>::share(lent_controller);
      ComPtr<ICoreWebView2> view;
      if (SUCCEEDED(result) && controller) result = controller->get_CoreWebView2(view.put());
      if (FAILED(result) || !view) {
        done(failure("creating the WebView2 controller failed", result));
        return S_OK;
      }
      // The constructor is private, which rules out std::make_unique.
      std::unique_ptr<WebView2PageView> page_view(
          new WebView2PageView(environment, controller, std::move(view)));
      // On failure `page_view` keeps the object, and its destructor closes the controller when
      // this callback ends.
      if (const Status configured = page_view->configure(content, window); !configured) {
        done(configured.failure());
      } else {
        done(std::move(page_view));
      }
      return S_OK;
    };
  };
  // The browser data folder is the engine's default, beside the launcher (installed per user).
  const HRESULT result = loader.create_environment(
      nullptr, nullptr, nullptr,
      EnvironmentCreated::make([window, done, controller_created](
                                   HRESULT created, ICoreWebView2Environment* lent_environment) {
        const auto environment = ComPtr<ICoreWebView2Environment>::share(lent_environment);
        if (FAILED(created) || !environment) {
          done(failure("creating the WebView2 environment failed", created));
          return S_OK;
        }
        created = environment->CreateCoreWebView2Controller(
            window, ControllerCreated::make(controller_created(environment)).get());
        // Failures are reported through `done`; the S_OK returned to WebView2 only says that the
        // callback was handled.
        if (FAILED(created)) done(failure("creating the WebView2 controller failed", created));
        return S_OK;
      }).get());
  // Here `done` runs before create() returns, unlike the results that come through the callbacks.
  if (FAILED(result)) done(failure("creating the WebView2 environment failed", result));
}

WebView2PageView::WebView2PageView(ComPtr<ICoreWebView2Environment> environment,
                                   ComPtr<ICoreWebView2Controller> controller,
                                   ComPtr<ICoreWebView2> view)
    : environment_(std::move(environment)),
      controller_(std::move(controller)),
      view_(std::move(view)) {}

// create() makes a view only from a non-null controller, so no test is needed. Closing it shuts
// down the browser control whose handlers hold `this`.
WebView2PageView::~WebView2PageView() { controller_->Close(); }

Status WebView2PageView::configure(WindowContent& content, HWND window) {
  if (Status turned_off = turn_off_browser_features(); !turned_off) return turned_off;
  // All handlers are in place before create() hands out the view, and so before its owner can
  // navigate: the first document already needs serve() for its files.
  for (const auto connect :
       {&WebView2PageView::serve_page_files, &WebView2PageView::take_page_messages,
        &WebView2PageView::keep_navigations_in_place,
        &WebView2PageView::forget_calls_of_old_documents}) {
    if (HRESULT result = (this->*connect)(); FAILED(result)) {
      return failure("connecting to the WebView2 view failed", result);
    }
  }
  // Last, because it stores `this` in `content`, which outlives a view that failed to configure.
  fill(content, window);
  return {};
}

Status WebView2PageView::turn_off_browser_features() {
  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT result = view_->get_Settings(settings.put()); FAILED(result)) {
    return failure("reading the WebView2 settings failed", result);
  }
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // Without this the page's postMessage calls would not raise the event that take_page_messages()
  // listens to.
  settings->put_IsWebMessageEnabled(TRUE);
  // An older runtime may lack this interface, or the one below; the query is then empty and the
  // feature keeps its default without failing the start.
  if (const auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    // Reload, print, find and the like: the GTK view has no such keys either.
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (const auto drops =
          controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    // A file dropped onto the page is ignored rather than opened in its place.
    drops->put_AllowExternalDrop(FALSE);
  }
  return {};
}

HRESULT WebView2PageView::serve_page_files() {
  // WebView2 raises the request event only for addresses that match a filter, so without this one
  // serve() would never be called. It covers every path of the page's origin and all kinds of
  // resource; other origins load as usual.
  const std::wstring filter = platform::to_utf16(std::string(kPageOrigin) + "/*");
  const HRESULT result =
      view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return result;
  return add_handler<ResourceRequested>(
      [this](auto* handler, auto* token) {
        return view_->add_WebResourceRequested(handler, token);
      },
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return serve(args);
      });
}

HRESULT WebView2PageView::take_page_messages() {
  return add_handler<MessageReceived>(
      [this](auto* handler, auto* token) { return view_->add_WebMessageReceived(handler, token); },
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return receive(args);
      });
}

HRESULT WebView2PageView::keep_navigations_in_place() {
  // Top-level navigations and the loads of frames follow the same rules.
  const auto starting = [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL user_initiated = FALSE;
    args->get_Uri(&uri);
    args->get_IsUserInitiated(&user_initiated);
    // The second value tells a new window (true) from a navigation in place (false). Cancelling
    // must happen before the handler returns, as no deferral is taken.
    if (!allows({take_text(uri), false, user_initiated != FALSE})) args->put_Cancel(TRUE);
    return S_OK;
  };
  HRESULT result = add_handler<NavigationStarting>(
      [this](auto* handler, auto* token) { return view_->add_NavigationStarting(handler, token); },
      starting);
  if (FAILED(result)) return result;
  result = add_handler<NavigationStarting>(
      [this](auto* handler, auto* token) {
        return view_->add_FrameNavigationStarting(handler, token);
      },
      starting);
  if (FAILED(result)) return result;
  return add_handler<NewWindowRequested>(
      [this](auto* handler, auto* token) { return view_->add_NewWindowRequested(handler, token); },
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        BOOL user_initiated = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user_initiated);
        // The launcher never opens a second window, whatever the rules make of the address.
        (void)allows({take_text(uri), true, user_initiated != FALSE});
        // Marked as handled with no window supplied, the request ends here; otherwise WebView2
        // would open a popup of its own.
        args->put_Handled(TRUE);
        return S_OK;
      });
}

HRESULT WebView2PageView::forget_calls_of_old_documents() {
  // ContentLoading comes before any script of the new document runs, injected ones included, so
  // the new document's calls are entered after the clearing. `next_call_` goes on counting: if the
  // old document made calls 1 to 3, the new one starts at 4, and a late answer to 2 finds no
  // entry.
  return add_handler<ContentLoading>(
      [this](auto* handler, auto* token) { return view_->add_ContentLoading(handler, token); },
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        // Answers to the old document's calls must not reach the new one.
        callers_.clear();
        document_replaced();
        return S_OK;
      });
}

// Connects the window's changes to the controller. The window got its size before these functions
// existed, so the present client area is applied once by hand; otherwise the view would have no
// proper bounds until the next resize. Focus given to the window is passed on so that keys reach
// the page.
void WebView2PageView::fill(WindowContent& content, HWND window) {
  content.resized = [this](const RECT& client) { controller_->put_Bounds(client); };
  content.moved = [this] { controller_->NotifyParentWindowPositionChanged(); };
  content.focused = [this] { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); };
  RECT client{};
  GetClientRect(window, &client);
  controller_->put_Bounds(client);
  controller_->put_IsVisible(TRUE);
}

void WebView2PageView::navigate(std::string_view uri) {
  std::wstring wide = platform::to_utf16(uri);
  // Only one address waits: a later call replaces an earlier one.
  if (scripts_being_added_ > 0) {
    navigation_waiting_ = std::move(wide);
    return;
  }
  view_->Navigate(wide.c_str());
}

void WebView2PageView::inject_script(std::string_view script) {
  // WebView2 runs the script in every frame of every document; the page's top frame alone may
  // have it, as with WebKitGTK's top-frame scripts for the page's origin.
  const std::string guarded = "if (window === window.top && location.origin === \"" +
                              std::string(kPageOrigin) + "\") {\n" + std::string(script) + "\n}\n";
  // Counts down whatever the result, so a waiting navigation is not held for ever. With two
  // scripts being added, navigate() stores its address at 2, the first completion leaves 1, and
  // the second reaches 0 and navigates.
  const auto added = ScriptAdded::make([this](HRESULT, LPCWSTR) {
    // The first document must not load before its script is in place.
    if (--scripts_being_added_ == 0 && navigation_waiting_) {
      view_->Navigate(navigation_waiting_->c_str());
      navigation_waiting_.reset();
    }
    return S_OK;
  });
  ++scripts_being_added_;
  if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(platform::to_utf16(guarded).c_str(),
                                                        added.get()))) {
    // No completion will come for a call that was refused, so its count is taken back here.
    --scripts_being_added_;
  }
}

HRESULT WebView2PageView::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  args->get_Source(&source);
  args->get_WebMessageAsJson(&json);
  Json body = Json::parse(take_text(json), nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON becomes null and is still passed on as a message.
  if (body.is_discarded()) body = Json();
  const std::uint64_t call = next_call_++;
  std::optional<std::uint64_t> id;
  // Only a non-negative whole number counts as an id: 7 is kept, while -1, 1.5 and "7" leave `id`
  // empty. The page's numbers may repeat or be absent, so the map's key is the view's own `call`.
  if (body.is_object() && body.contains("id") && body["id"].is_number_unsigned()) {
    id = body["id"].get<std::uint64_t>();
  }
  // Entered before the message is passed on, since the answer may come while take_message() is
  // still running.
  callers_.emplace(call, id);
  take_message(PageMessage{std::move(body), take_text(source), call});
  return S_OK;
}

void WebView2PageView::post_message(std::uint64_t call, const Result<Json>& answer) {
  const auto found = callers_.find(call);
  // No entry means the call was answered already or its document is gone; the answer is dropped.
  // Erasing the entry below lets each call be answered once. A message with id 7 received as call
  // 1 gets {"id": 7, "value": ...}, or "error" in place of "value".
  if (found == callers_.end()) return;
  const std::optional<std::uint64_t> id = found->second;
  callers_.erase(found);
  // A message without a number of its own cannot be told its answer.
  if (!id) return;
  Json reply = {{"id", *id}};
  if (answer.ok()) {
    reply["value"] = answer.value();
  } else {
    reply["error"] = answer.error();
  }
  // Invalid UTF-8 in an answer is replaced by U+FFFD; the default handling would throw.
  const std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  view_->PostWebMessageAsJson(platform::to_utf16(text).c_str());
}

// `done` tells that the attempt is over, not that it worked: the script's result and errors are
// ignored, and a refused call runs it at once.
void WebView2PageView::evaluate_script(std::string script, std::function<void()> done) {
  const auto executed = ScriptExecuted::make([done](HRESULT, LPCWSTR) {
    done();
    return S_OK;
  });
  if (FAILED(view_->ExecuteScript(platform::to_utf16(script).c_str(), executed.get()))) done();
}

HRESULT WebView2PageView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  const PageResponse response = answer_request(take_text(uri));
  // SHCreateMemStream copies the bytes and returns a reference owned by the caller, hence adopt();
  // the stream does not depend on `response` staying alive.
  const auto body =
      ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                               static_cast<UINT>(response.body.size())));
  if (!body) return E_OUTOFMEMORY;
  // The policy goes with every answer built here, whatever its status or type. WebView2 expects
  // header lines separated by CR LF.
  const std::wstring headers = L"Content-Type: " + platform::to_utf16(response.content_type) +
                               L"\r\nContent-Security-Policy: " +
                               platform::to_utf16(kPageContentSecurityPolicy);
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  const HRESULT result = environment_->CreateWebResourceResponse(
      body.get(), response.status, platform::to_utf16(response.reason).c_str(), headers.c_str(),
      answer.put());
  if (FAILED(result)) return result;
  args->put_Response(answer.get());
  return S_OK;
}

}  // namespace selvor::shell
