/*
 * Checks the path, looks xdg-open up on the PATH and starts it detached; a failure at any of these
 * steps comes back under kOpenFailed with its own reason.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/failure_texts.h"
#include "platform/desktop_open.h"
#include "platform/platform.h"

namespace selvor::platform {
namespace {

// The desktop's opener as the PATH finds it, the way a shell would look it up.
std::filesystem::path find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Empty and relative entries are skipped: they would make the result depend on the current
    // directory.
    if (!folder.empty() && folder.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(folder) / program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // No colon means this was the last folder; the empty path tells the caller that nothing was
    // found.
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

Status open_in_desktop(const std::filesystem::path& path) {
  // An absolute path starts with a slash, so xdg-open cannot take it for an option.
  if (!path.is_absolute()) return fail(kOpenFailed, "kein absoluter Pfad");
  const std::filesystem::path opener = find_on_path("xdg-open");
  if (opener.empty()) return fail(kOpenFailed, "xdg-open nicht gefunden");
  if (Status started = start_detached_process(opener, {path.native()}); !started) {
    return fail(kOpenFailed, started.error());
  }
  return {};
}

}  // namespace selvor::platform
