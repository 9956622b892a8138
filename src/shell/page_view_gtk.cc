/*
 * Builds the GTK window with the WebKit view inside it and keeps the page in place at its normal
 * size. Creation connects the signal handlers before anything is loaded; showing the window then
 * loads the start page. Zoom keys and zoom scrolling are swallowed, and each navigation or
 * new-window request is turned into a NavigationRequest whose verdict decides whether WebKit goes
 * on, the system opens the address, or nothing happens.
 */
#include "shell/main_window.h"

#include <string>

#include "shell/embedded_files.h"
#include "shell/external_links.h"
#include "shell/navigation_policy.h"
#include "shell/page_origin.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

constexpr int kIconSize = 16;

void set_window_icon(GtkWindow* window) {
  const std::string_view rgba = embedded::window_icon_rgba();
  // The pixbuf reads four bytes per pixel, 16 * 16 * 4 = 1024 in all. Data of another size is
  // refused here, since a shorter block would be read past its end; the window then gets no icon
  // from us.
  if (rgba.size() != static_cast<std::size_t>(kIconSize * kIconSize * 4)) return;
  // The bytes are not copied, so the embedded data must outlive the icon.
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                              kIconSize, kIconSize * 4);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

// Covers the main and keypad keys for zooming in, out and back to normal. The equal and underscore
// keys count too, because plus and minus share a key with them on common layouts.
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

// Returning TRUE ends the signal before the view's own handler can zoom; scrolling without Ctrl
// returns FALSE and reaches the page.
gboolean swallow_zoom_wheel(GtkWidget* /*view*/, GdkEventScroll* scroll, gpointer /*unused*/) {
  return (scroll->state & GDK_CONTROL_MASK) != 0;
}

// TRUE tells WebKit that the decision has been made here, so each verdict must also call use or
// ignore on it.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer /*unused*/) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the engine's default
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{
      .uri = uri != nullptr ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
  };
  switch (judge_navigation(request)) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::kOpenExternally: {
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // Failing to find a handler is the system's business; the page stays as it is either way.
      (void)open_in_default_application(GTK_WINDOW(window), std::string(request.uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case NavigationVerdict::kBlock:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// The view is added to the window, which owns it from then on; the returned pair holds plain
// pointers that are valid only until the window is destroyed.
MainWindow create_main_window(WebKitWebContext* context, WebKitUserContentManager* content,
                              bool controlled_by_automation) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(kMainWindow.title).c_str());
  gtk_window_set_default_size(window, kMainWindow.width, kMainWindow.height);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkGeometry minimum{};
  minimum.min_width = kMainWindow.min_width;
  minimum.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  set_window_icon(window);
  g_signal_connect(window, "key-press-event", G_CALLBACK(swallow_zoom_keys), nullptr);
  // Closing the window ends the GTK main loop.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new with properties instead of setters.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "is-controlled-by-automation", static_cast<gboolean>(controlled_by_automation), nullptr));
  // The page takes no dropped files; without this a dropped file would replace the page.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "scroll-event", G_CALLBACK(swallow_zoom_wheel), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return {window, view};
}

// The page's scheme must already be registered on the view's web context, or the start address
// cannot be loaded.
void show_main_window(const MainWindow& main) {
  webkit_web_view_load_uri(main.view, std::string(kPageStartUri).c_str());
  gtk_widget_show_all(GTK_WIDGET(main.window));
  gtk_window_present(main.window);
}

}  // namespace selvor::shell
