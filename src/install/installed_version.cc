/*
 * Answers a text in every case, so callers need no error path.
 */
#include "install/installed_version.h"

#include "core/text.h"
#include "platform/platform.h"

namespace selvor {

std::string read_installed_version(const std::filesystem::path& install_folder) {
  constexpr char kFallback[] = "0.1.0";
  const auto text = platform::read_file(install_folder / "version.txt");
  if (!text || !is_valid_utf8(text.value())) return kFallback;
  // A blank file gives an empty string, not the fallback.
  return std::string(trim_unicode_white_space(text.value()));
}

}  // namespace selvor
