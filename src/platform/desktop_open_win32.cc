#include <windows.h>

#include "platform/desktop_open.h"
// After windows.h, which it needs:
#include <shellapi.h>

#include "core/failure_texts.h"
#include "platform/platform.h"

namespace selvor::platform {

Status open_in_desktop(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail(kOpenFailed, "kein absoluter Pfad");
  // The path goes to the shell as the one item to open, with its own verb; no command line is
  // built from it.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail(kOpenFailed, last_os_error_text());
  return {};
}

}  // namespace selvor::platform
