#pragma once

// Finds the launcher's message box from outside, as a player would see it, and answers it.

#include <windows.h>

#include <optional>
#include <string>

namespace selvor::test {

struct MessageBoxSeen {
  HWND window;
  DWORD process;
  std::wstring text;
};

// Waits (at most `seconds`) for a visible message box titled "Selvor Launcher"; from the process
// `process` only, unless it is 0.
std::optional<MessageBoxSeen> wait_for_message_box(DWORD process, int seconds);

// Presses the box's OK button.
void press_ok(const MessageBoxSeen& box);

}  // namespace selvor::test
