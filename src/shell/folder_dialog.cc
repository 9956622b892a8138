/*
 * Shows GTK's native folder picker without blocking: open_folder_dialog() returns once the dialog
 * is shown, and on_response() later passes the answer to a heap copy of the callback.
 */
#include "shell/folder_dialog.h"

#include <filesystem>
#include <utility>

namespace selvor::shell {
namespace {

std::optional<std::filesystem::path> nearest_existing_folder(const std::string& start) {
  if (start.empty()) return std::nullopt;
  std::filesystem::path folder(start);
  std::error_code error;
  while (!std::filesystem::is_directory(folder, error)) {
    // Ends the climb at "/", whose parent is itself, and for a relative "games", whose parent is
    // the empty path.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return folder;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<FolderChosen*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = folder;
      g_free(folder);
    }
  }
  (*done)(std::move(chosen));
  // Releases the reference from creating the dialog. This comes after the call because destroying
  // the dialog drops the signal handler and, with it, the callback.
  g_object_unref(dialog);
}

}  // namespace

void open_folder_dialog(GtkWindow* parent, const std::string& title,
                        const std::string& start_folder, FolderChosen done) {
  // The buttons speak German like the rest of the launcher, whatever the system's language.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Auswählen", "_Abbrechen");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  if (const auto folder = nearest_existing_folder(start_folder)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder->c_str());
  }
  // The connection owns the copied callback and deletes it through the closure's notifier, so
  // on_response() must not.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new FolderChosen(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<FolderChosen*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace selvor::shell
