// The reference for the launcher's start-up: a bare WebKitGTK window of the launcher's size that
// loads a small page, and nothing else. Prints "page-loaded" on standard error when the page has
// finished loading, as the launcher's test build traces it, and "page-painted" once the first frame
// with the page's content has been painted, timed the way the launcher's page marks its first
// state: a task queued from the frame's callbacks runs after that frame is painted.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title></head>"
    "<body style='margin:0;background:#0a0e1a;color:#dde'><h1>Bare WebKitGTK window</h1>"
    "</body></html>";

static const char kPaintedWatch[] =
    "document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() =>"
    " setTimeout(() => window.webkit.messageHandlers.painted.postMessage(''))));";

static void on_painted(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer unused) {
  (void)manager;
  (void)result;
  (void)unused;
  fputs("selvor-trace: page-painted\n", stderr);
  fflush(stderr);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)view;
  (void)unused;
  if (event == WEBKIT_LOAD_FINISHED) {
    fputs("selvor-trace: page-loaded\n", stderr);
    fflush(stderr);
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  g_signal_connect(scripts, "script-message-received::painted", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(scripts, "painted");
  WebKitUserScript* watch = webkit_user_script_new(
      kPaintedWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      NULL, NULL);
  webkit_user_content_manager_add_script(scripts, watch);
  webkit_user_script_unref(watch);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
