#pragma once

#include <gtk/gtk.h>

#include "shell/desktop.h"

namespace selvor::shell {

// The desktop as GTK reaches it, over `window`.
class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(GtkWindow* window) : window_(window) {}

  void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                     FolderChosen done) override;
  Status open_externally(const std::string& uri) override;

 private:
  GtkWindow* window_;
};

}  // namespace selvor::shell
