/*
 * Opens a URI through GTK and turns a failure into an Error naming that URI.
 */
#include "shell/external_links.h"

namespace selvor::shell {

Status open_in_default_application(GtkWindow* parent, const std::string& uri) {
  GError* error = nullptr;
  if (gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) return {};
  std::string message = error != nullptr ? error->message : "unknown error";
  // The GError is ours to free, after its message is copied.
  if (error != nullptr) g_error_free(error);
  return Error{"failed to open " + uri + ": " + message};
}

}  // namespace selvor::shell
