/*
 * Shows a folder dialog and hands addresses to the system's handlers. The dialog outlives the call
 * that opens it: choose_folder returns at once, and on_response later passes the result to the
 * callback and releases the dialog.
 */
#include "shell/gtk/desktop_gtk.h"

#include <utility>

namespace selvor::shell {
namespace {

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<FolderChosen*>(data);
  std::optional<std::string> chosen;
  // Cancelling or closing the dialog leaves chosen empty, so the callback still runs and learns
  // that nothing was picked.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = folder;
      g_free(folder);
    }
  }
  (*done)(std::move(chosen));
  // Drops the reference choose_folder created. The callback is deleted along with the signal
  // connection, so it has to run before this.
  g_object_unref(dialog);
}

}  // namespace

void GtkDesktop::choose_folder(const std::string& title,
                               const std::optional<std::filesystem::path>& start,
                               FolderChosen done) {
  // The buttons speak German like the rest of the launcher, whatever the system's language.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Auswählen", "_Abbrechen");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new FolderChosen(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<FolderChosen*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Status GtkDesktop::open_externally(const std::string& uri) {
  GError* error = nullptr;
  if (gtk_show_uri_on_window(window_, uri.c_str(), GDK_CURRENT_TIME, &error)) return {};
  std::string message = error != nullptr ? error->message : "unknown error";
  // The text was copied above because freeing the error frees its message too.
  if (error != nullptr) g_error_free(error);
  return Error{"failed to open " + uri + ": " + message};
}

}  // namespace selvor::shell
