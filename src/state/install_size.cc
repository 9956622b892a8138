#include "state/install_size.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_tree.h"
#include "platform/platform.h"
#include "state/settings_store.h"

namespace selvor {

Result<InstallSize> get_install_size(const AppContext& context) {
  const Settings settings = load_settings(context);
  if (!settings.install_path) return Error{"Spiel nicht installiert"};
  const std::filesystem::path folder = platform::path_from_utf8(*settings.install_path);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return Error{"Spiel nicht installiert"};

  // Each entry is judged as itself by the platform layer: a link, a junction or a mount point
  // may lead anywhere (back up, too) and is neither counted nor entered.
  InstallSize size{*settings.install_path, 0};
  std::vector<std::filesystem::path> folders{folder};
  while (!folders.empty()) {
    const std::filesystem::path current = std::move(folders.back());
    folders.pop_back();
    for (std::filesystem::directory_iterator entries(current, error);
         !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      const auto kind = platform::entry_kind(entries->path());
      if (!kind) return kind.failure();
      if (*kind == platform::EntryKind::folder) folders.push_back(entries->path());
      if (*kind == platform::EntryKind::file) {
        const std::uintmax_t bytes = std::filesystem::file_size(entries->path(), error);
        if (error) break;
        size.bytes += bytes;
      }
    }
    if (error) return Error{platform::error_code_text(error)};
  }
  return size;
}

}  // namespace selvor
