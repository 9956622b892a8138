#pragma once

#include <windows.h>

#include <functional>

#include "core/result.h"

namespace selvor::shell {

// What the window "main" tells its content (the browser view), on the main thread.
struct WindowContent {
  std::function<void(const RECT& client)> resized;
  std::function<void()> moved;
  std::function<void()> focused;
};

// The resource number of the launcher's icon group (resources/windows/launcher.rc.in).
inline constexpr int kIconResource = 32512;

// Makes the process per-monitor DPI aware and creates the window "main", not shown yet: the
// configured title and icon, an inner size of 1100 x 700 logical pixels scaled by its monitor's
// DPI, centred on that monitor's work area, resizable and maximizable down to 800 x 500 logical
// pixels (kept when it moves to a monitor of another DPI). `content` is told about the window's
// changes and must outlive it; closing the window ends the message loop. Fails with the system's
// message.
Result<HWND> create_main_window(WindowContent* content);

}  // namespace selvor::shell
