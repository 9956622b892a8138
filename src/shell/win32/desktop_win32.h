#pragma once

#include <windows.h>

#include "shell/desktop.h"

namespace selvor::shell {

// The desktop as Windows reaches it, over `window`: the common folder dialog and ShellExecuteW.
class Win32Desktop final : public Desktop {
 public:
  explicit Win32Desktop(HWND window) : window_(window) {}

  void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                     FolderChosen done) override;
  Status open_externally(const std::string& uri) override;

 private:
  HWND window_;
};

}  // namespace selvor::shell
