#include "shell/gtk/page_view_gtk.h"

#include <string>
#include <utility>

#include "shell/embedded_files.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

// The scheme of kPageOrigin (page_origin_gtk.cc).
constexpr char kPageScheme[] = "selvor";
// The script message handler the bridge's transport posts to (bridge_transport_gtk.js).
constexpr char kHandlerName[] = "selvor";
constexpr int kIconSize = 16;

// Pages name the system's interface font by the names other systems give it, ahead of their own
// fallbacks. Here those names stand for the desktop's sans-serif font, where such lists end on a
// desktop without those systems' fonts: the same text in the same font, with its own weights and
// obliques. Without this the engine asks the font configuration for each of the names at every
// size and weight the page uses, in vain, and the page's first layout takes about 100 ms longer.
constexpr char kSystemFontNames[] =
    "@font-face{font-family:\"-apple-system\";src:local(\"sans-serif\")}"
    "@font-face{font-family:\"BlinkMacSystemFont\";src:local(\"sans-serif\")}";

void set_window_icon(GtkWindow* window) {
  const std::string_view rgba = embedded::window_icon_rgba();
  if (rgba.size() != static_cast<std::size_t>(kIconSize * kIconSize * 4)) return;
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                              kIconSize, kIconSize * 4);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

bool is_zoom_key(guint key) {
  switch (key) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return true;
    default:
      return false;
  }
}

// Runs before the view sees the key, so the page is never zoomed by the keyboard.
gboolean swallow_zoom_keys(GtkWidget* /*window*/, GdkEventKey* key, gpointer /*unused*/) {
  return (key->state & GDK_CONTROL_MASK) != 0 && is_zoom_key(key->keyval);
}

gboolean swallow_zoom_wheel(GtkWidget* /*view*/, GdkEventScroll* scroll, gpointer /*unused*/) {
  return (scroll->state & GDK_CONTROL_MASK) != 0;
}

// The user content's allow list for the page's own documents.
std::string page_pattern() { return std::string(kPageOrigin) + "/*"; }

Json message_json(JSCValue* message) {
  gchar* text = jsc_value_to_json(message, 0);
  if (text == nullptr) return Json();
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  g_free(text);
  return parsed;
}

void fail_request(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

GtkPageView::GtkPageView(bool controlled_by_automation)
    : context_(webkit_web_context_new()), content_(webkit_user_content_manager_new()) {
  // The scheme is marked secure and CORS-enabled so the page's module script and stylesheet
  // (loaded with `crossorigin`) work; it is never marked local, which would break them.
  webkit_web_context_register_uri_scheme(context_, kPageScheme, serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  add_style_sheet(kSystemFontNames);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName,
                                                                         nullptr);
  g_signal_connect(content_,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kMainWindow.title).c_str());
  gtk_window_set_default_size(window_, kMainWindow.width, kMainWindow.height);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GdkGeometry minimum{};
  minimum.min_width = kMainWindow.min_width;
  minimum.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  set_window_icon(window_);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(swallow_zoom_keys), nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
      "is-controlled-by-automation", static_cast<gboolean>(controlled_by_automation), nullptr));
  // One small page, drawn by the processor: compositing it with OpenGL would cost the web process
  // and the window's process about 150 MiB together and a quarter of a second before the first
  // frame, and with a software GL driver more processor time for the page's animations too.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page takes no dropped files; without this a dropped file would replace the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(view_, "scroll-event", G_CALLBACK(swallow_zoom_wheel), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void GtkPageView::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void GtkPageView::navigate(std::string_view uri) {
  webkit_web_view_load_uri(view_, std::string(uri).c_str());
}

void GtkPageView::inject_script(std::string_view script) {
  const std::string allowed = page_pattern();
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(std::string(script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
}

void GtkPageView::add_style_sheet(const char* sheet) {
  const std::string allowed = page_pattern();
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserStyleSheet* user_sheet =
      webkit_user_style_sheet_new(sheet, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_AUTHOR, allow_list, nullptr);
  webkit_user_content_manager_add_style_sheet(content_, user_sheet);
  webkit_user_style_sheet_unref(user_sheet);
}

gboolean GtkPageView::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<GtkPageView*>(self);
  const std::uint64_t call = view->next_call_++;
  view->pending_.emplace(call,
                         PendingReply{webkit_script_message_reply_ref(reply),
                                      JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
  // The handler exists in every frame and says nothing about the sender: the view's own address
  // stands for it, and the bridge's secret tells the top frame from the others.
  const char* uri = webkit_web_view_get_uri(view->view_);
  view->take_message(PageMessage{message_json(message), uri != nullptr ? uri : "", call});
  return TRUE;
}

void GtkPageView::post_message(std::uint64_t call, const Result<Json>& answer) {
  const auto found = pending_.find(call);
  if (found == pending_.end()) return;
  const PendingReply pending = found->second;
  pending_.erase(found);
  if (answer.ok()) {
    const std::string text = answer.value().dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(pending.context, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, answer.error().c_str());
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

void GtkPageView::evaluate_script(std::string script, std::function<void()> done) {
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        auto* evaluated = static_cast<std::function<void()>*>(data);
        (*evaluated)();
        delete evaluated;
      },
      new std::function<void()>(std::move(done)));
}

void GtkPageView::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<GtkPageView*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  PageResponse response = view->answer_request(uri);
  if (response.status != 200) {
    fail_request(request, response.status == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_INVALID_DATA,
                 response.body);
    return;
  }
  const auto size = static_cast<gint64>(response.body.size());
  auto* owned = new std::string(std::move(response.body));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kPageContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes them over
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean GtkPageView::decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the engine's default
  }
  auto* page_view = static_cast<GtkPageView*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{
      .uri = uri != nullptr ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
  };
  if (page_view->allows(request)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkPageView::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<GtkPageView*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) view->document_replaced();
}

}  // namespace selvor::shell
