#include "state/install_size.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "state/settings_store.h"

namespace selvor {

Result<InstallSize> get_install_size(const AppContext& context) {
  const Settings settings = load_settings(context);
  if (!settings.install_path) return Error{"Spiel nicht installiert"};
  const std::filesystem::path folder = platform::path_from_utf8(*settings.install_path);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return Error{"Spiel nicht installiert"};

  InstallSize size{*settings.install_path, 0};
  std::filesystem::recursive_directory_iterator walk(folder, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    // A link's target may lie anywhere: neither counted nor entered.
    if (walk->is_symlink(error) || error) continue;
    if (walk->is_regular_file(error)) size.bytes += walk->file_size(error);
    error.clear();
  }
  if (error) return Error{platform::error_code_text(error)};
  return size;
}

}  // namespace selvor
