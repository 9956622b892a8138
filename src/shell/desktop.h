#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace selvor::shell {

// Called once on the main thread with the chosen folder (UTF-8), or with nothing for every other
// answer (Cancel, Escape, closing the dialog).
using FolderChosen = std::function<void(std::optional<std::string>)>;

// What the shell asks of the desktop around its window: the native folder picker and the user's
// default applications. Each system implements it in one file (desktop_gtk.cc, desktop_win32.cc).
// Main thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Shows the folder picker, modal over the launcher's window: folders only, one selection,
  // starting in `start` (or wherever the system likes when there is none).
  virtual void choose_folder(const std::string& title,
                             const std::optional<std::filesystem::path>& start,
                             FolderChosen done) = 0;

  // Opens `uri` with the user's default application for it (browser, mail program, phone).
  virtual Status open_externally(const std::string& uri) = 0;
};

// Where a folder picker asked to start in `proposed` (UTF-8) starts: that folder, or when it does
// not exist yet, the nearest one above it that does; nothing for an empty text.
std::optional<std::filesystem::path> nearest_existing_folder(const std::string& proposed);

}  // namespace selvor::shell
