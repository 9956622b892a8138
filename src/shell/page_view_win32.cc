/*
 * Runs the page in a WebView2 control and translates between its COM events and the PageView
 * handlers. Creation is asynchronous: the environment leads to a controller, the controller to the
 * view, and the view is configured before the caller gets it. Afterwards file requests, messages,
 * navigations and new documents arrive as events, while answers and scripts go the other way. The
 * table of open calls links a message to its later answer and is emptied when a new document
 * loads. All of it runs on the thread that created the view.
 */
#include "shell/page_view_win32.h"

#include <shlwapi.h>

#include <utility>

#include "platform/utf16_win32.h"
#include "shell/com_handler_win32.h"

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
  // Callers do not check the getters' results; a getter that fails leaves the pointer null, which
  // becomes an empty text here.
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
  Handler* handler = Handler::make(std::move(function));
  EventRegistrationToken token{};
  const HRESULT result = add(handler, &token);
  handler->Release();
  return result;
}

}  // namespace

// `done` receives either an error or the finished view. It usually runs from a later callback,
// which needs the thread's message loop, but a step that cannot even be started reports its error
// at once. `content` is captured by reference and must therefore outlive the whole creation.
void WebView2PageView::create(const WebView2Loader& loader, HWND window, WindowContent& content,
                              Created done) {
  // The browser data folder is the engine's default, beside the launcher (installed per user).
  EnvironmentCreated* environment_created = EnvironmentCreated::make(
      [window, &content, done](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          done(failure("creating the WebView2 environment failed", result));
          return S_OK;
        }
        // The environment is only lent to this callback, but the controller callback needs it
        // later. The reference taken here passes to the page view on success and is released by
        // hand on the failure paths before that.
        environment->AddRef();
        ControllerCreated* controller_created =
            ControllerCreated::make([window, &content, done, environment](
                                        HRESULT created, ICoreWebView2Controller* controller) {
              ICoreWebView2* view = nullptr;
              if (SUCCEEDED(created) && controller != nullptr) {
                // This getter returns a reference of our own, so the view needs no AddRef, unlike
                // the controller below, which is only lent.
                created = controller->get_CoreWebView2(&view);
              }
              if (FAILED(created) || view == nullptr) {
                environment->Release();
                done(failure("creating the WebView2 controller failed", created));
                return S_OK;
              }
              controller->AddRef();
              // From here the page view owns all three references, so a failed configure() needs
              // no manual release: leaving the scope destroys the view and closes the controller.
              std::unique_ptr<WebView2PageView> page_view(
                  new WebView2PageView(environment, controller, view));
              const Status configured = page_view->configure(content, window);
              if (!configured) {
                done(configured.failure());
              } else {
                done(std::move(page_view));
              }
              return S_OK;
            });
        result = environment->CreateCoreWebView2Controller(window, controller_created);
        controller_created->Release();
        // A refused start brings no controller callback, so the reference meant for it is given
        // back here.
        if (FAILED(result)) {
          environment->Release();
          done(failure("creating the WebView2 controller failed", result));
        }
        return S_OK;
      });
  const HRESULT result = loader.create_environment(nullptr, nullptr, nullptr, environment_created);
  environment_created->Release();
  if (FAILED(result)) done(failure("creating the WebView2 environment failed", result));
}

WebView2PageView::WebView2PageView(ICoreWebView2Environment* environment,
                                   ICoreWebView2Controller* controller, ICoreWebView2* view)
    : environment_(environment), controller_(controller), view_(view) {}

// The controller is closed while we still hold it, and the environment that made both objects is
// released last.
WebView2PageView::~WebView2PageView() {
  view_->Release();
  controller_->Close();
  controller_->Release();
  environment_->Release();
}

// Settings come first, then the event handlers, and the window's hooks last. Each registration
// runs only if the ones before it succeeded, so the first failure skips the rest and is reported
// once. Because the hooks are set after that check, a view that fails leaves no callback to itself
// in `content`.
Status WebView2PageView::configure(WindowContent& content, HWND window) {
  ICoreWebView2Settings* settings = nullptr;
  if (HRESULT result = view_->get_Settings(&settings); FAILED(result)) {
    return failure("reading the WebView2 settings failed", result);
  }
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  // This interface and the controller's below exist only in newer runtimes. On an older one the
  // query fails and the option is left at its default, without failing the setup.
  ICoreWebView2Settings3* keys = nullptr;
  if (SUCCEEDED(
          settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&keys)))) {
    // Reload, print, find and the like: the GTK view has no such keys either.
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    keys->Release();
  }
  settings->Release();
  ICoreWebView2Controller4* drops = nullptr;
  if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller4,
                                            reinterpret_cast<void**>(&drops)))) {
    // A file dropped onto the page is ignored rather than opened in its place.
    drops->put_AllowExternalDrop(FALSE);
    drops->Release();
  }

  const std::wstring filter = platform::to_utf16(std::string(kPageOrigin) + "/*");
  HRESULT result =
      view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (SUCCEEDED(result)) {
    result = add_handler<ResourceRequested>(
        [this](auto* handler, auto* token) {
          return view_->add_WebResourceRequested(handler, token);
        },
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          return serve(args);
        });
  }
  if (SUCCEEDED(result)) {
    result = add_handler<MessageReceived>(
        [this](auto* handler, auto* token) {
          return view_->add_WebMessageReceived(handler, token);
        },
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          return receive(args);
        });
  }
  // Top-level navigations and the loads of frames follow the same rules.
  const auto starting = [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL user_initiated = FALSE;
    args->get_Uri(&uri);
    args->get_IsUserInitiated(&user_initiated);
    // take_text() also frees the address. With no navigation handler set, allows() is false and
    // the navigation is cancelled.
    if (!allows({take_text(uri), false, user_initiated != FALSE})) args->put_Cancel(TRUE);
    return S_OK;
  };
  if (SUCCEEDED(result)) {
    result = add_handler<NavigationStarting>(
        [this](auto* handler, auto* token) {
          return view_->add_NavigationStarting(handler, token);
        },
        starting);
  }
  if (SUCCEEDED(result)) {
    result = add_handler<NavigationStarting>(
        [this](auto* handler, auto* token) {
          return view_->add_FrameNavigationStarting(handler, token);
        },
        starting);
  }
  if (SUCCEEDED(result)) {
    result = add_handler<NewWindowRequested>(
        [this](auto* handler, auto* token) {
          return view_->add_NewWindowRequested(handler, token);
        },
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          LPWSTR uri = nullptr;
          BOOL user_initiated = FALSE;
          args->get_Uri(&uri);
          args->get_IsUserInitiated(&user_initiated);
          // The launcher never opens a second window, whatever the rules make of the address.
          (void)allows({take_text(uri), true, user_initiated != FALSE});
          // Marking the request as handled without supplying a window keeps WebView2 from opening
          // its own popup.
          args->put_Handled(TRUE);
          return S_OK;
        });
  }
  if (SUCCEEDED(result)) {
    result = add_handler<ContentLoading>(
        [this](auto* handler, auto* token) { return view_->add_ContentLoading(handler, token); },
        [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
          // Answers to the old document's calls must not reach the new one.
          callers_.clear();
          document_replaced();
          return S_OK;
        });
  }
  if (FAILED(result)) return failure("connecting to the WebView2 view failed", result);

  // These hooks capture the view, so the window must not call them once the view is destroyed.
  content.resized = [this](const RECT& client) { controller_->put_Bounds(client); };
  content.moved = [this] { controller_->NotifyParentWindowPositionChanged(); };
  content.focused = [this] { controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); };
  // The window may have got its size before the resize hook existed, so the current client area is
  // applied once by hand.
  RECT client{};
  GetClientRect(window, &client);
  controller_->put_Bounds(client);
  controller_->put_IsVisible(TRUE);
  return {};
}

// While scripts are still being registered, the address is only stored and the last completion
// loads it. There is one slot, so a second call in that time replaces the first address.
void WebView2PageView::navigate(std::string_view uri) {
  std::wstring wide = platform::to_utf16(uri);
  if (scripts_being_added_ > 0) {
    navigation_waiting_ = std::move(wide);
    return;
  }
  view_->Navigate(wide.c_str());
}

// Registration finishes later, so a counter holds navigation back. With two scripts it goes to 2;
// the first completion leaves 1 and does nothing, the second reaches 0 and loads the waiting
// address. The line break before the closing brace keeps a line comment at the script's end from
// swallowing it.
void WebView2PageView::inject_script(std::string_view script) {
  // WebView2 runs the script in every frame of every document; the page's top frame alone may
  // have it, as with WebKitGTK's top-frame scripts for the page's origin.
  const std::string guarded = "if (window === window.top && location.origin === \"" +
                              std::string(kPageOrigin) + "\") {\n" + std::string(script) + "\n}\n";
  ScriptAdded* added = ScriptAdded::make([this](HRESULT, LPCWSTR) {
    // The first document must not load before its script is in place.
    if (--scripts_being_added_ == 0 && navigation_waiting_) {
      view_->Navigate(navigation_waiting_->c_str());
      navigation_waiting_.reset();
    }
    return S_OK;
  });
  // Counted before the call, so that a completion always finds its script counted. A refused call
  // gets no completion, so the count is taken back below.
  ++scripts_being_added_;
  if (FAILED(
          view_->AddScriptToExecuteOnDocumentCreated(platform::to_utf16(guarded).c_str(), added))) {
    --scripts_being_added_;
  }
  added->Release();
}

// Gives each message a call number of its own and remembers the page's "id" under it. A message
// sent with id 7 may become call 12; the shell answers call 12 and post_message() puts the 7 back.
// The page's id could not serve as the key, since it may be missing or be used again by a later
// document.
HRESULT WebView2PageView::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  args->get_Source(&source);
  args->get_WebMessageAsJson(&json);
  Json body = Json::parse(take_text(json), nullptr, /*allow_exceptions=*/false);
  // Text that does not parse becomes null, the value PageMessage promises for it, instead of the
  // parser's discarded marker.
  if (body.is_discarded()) body = Json();
  const std::uint64_t call = next_call_++;
  std::optional<std::uint64_t> id;
  // A negative, fractional or textual id counts as none.
  if (body.is_object() && body.contains("id") && body["id"].is_number_unsigned()) {
    id = body["id"].get<std::uint64_t>();
  }
  // The entry must exist before the message is passed on, because the answer can come during
  // take_message(), as it does when no handler is set. The id is read earlier still, since the
  // body is moved away below.
  callers_.emplace(call, id);
  take_message(PageMessage{std::move(body), take_text(source), call});
  return S_OK;
}

// The entry is removed with the first answer, so a second one for the same call finds nothing and
// is dropped. The same happens to answers for a document that has since been replaced.
void WebView2PageView::post_message(std::uint64_t call, const Result<Json>& answer) {
  const auto found = callers_.find(call);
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
  // Invalid UTF-8 in an answer is replaced with the substitute character; the default setting
  // would throw here.
  const std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  view_->PostWebMessageAsJson(platform::to_utf16(text).c_str());
}

// `done` reports only that the attempt is over: the script's result and error are ignored. When
// the engine refuses the call there is no completion, so `done` runs directly, before this method
// returns.
void WebView2PageView::evaluate_script(std::string script, std::function<void()> done) {
  ScriptExecuted* executed = ScriptExecuted::make([done](HRESULT, LPCWSTR) {
    done();
    return S_OK;
  });
  if (FAILED(view_->ExecuteScript(platform::to_utf16(script).c_str(), executed))) done();
  executed->Release();
}

HRESULT WebView2PageView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  if (FAILED(args->get_Request(&request))) return S_OK;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  request->Release();
  const PageResponse response = answer_request(take_text(uri));
  // The stream takes a copy of the text, so `response` may go away when this method returns.
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                    static_cast<UINT>(response.body.size()));
  if (body == nullptr) return E_OUTOFMEMORY;
  // Headers are passed as one text with CRLF between them. The content security policy goes with
  // each answer, including the 404 given for an unknown file.
  const std::wstring headers = L"Content-Type: " + platform::to_utf16(response.content_type) +
                               L"\r\nContent-Security-Policy: " +
                               platform::to_utf16(kPageContentSecurityPolicy);
  ICoreWebView2WebResourceResponse* answer = nullptr;
  const HRESULT result = environment_->CreateWebResourceResponse(
      body, response.status, platform::to_utf16(response.reason).c_str(), headers.c_str(), &answer);
  body->Release();
  if (FAILED(result)) return result;
  // The event arguments keep their own reference to the answer, so ours can be released right
  // after.
  args->put_Response(answer);
  answer->Release();
  return S_OK;
}

}  // namespace selvor::shell
