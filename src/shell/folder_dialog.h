#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace selvor::shell {

using FolderChosen = std::function<void(std::optional<std::string>)>;

// Shows the native folder picker, modal over `parent`: folders only, one selection, starting in
// `start_folder` or, when that does not exist yet, in the nearest folder above it that does. Calls
// `done` once on the main thread with the chosen folder, or with nothing for every other answer
// (Cancel, Escape, closing the dialog).
void open_folder_dialog(GtkWindow* parent, const std::string& title,
                        const std::string& start_folder, FolderChosen done);

}  // namespace selvor::shell
