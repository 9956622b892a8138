/*
 * Polls the top-level windows until one matches the launcher's box, then copies its text.
 * EnumWindows hands a Search to look_at, which fills it on a match. The window handle found there
 * travels in MessageBoxSeen to press_ok, so the box must still be open then.
 */
#include "tests/windows/message_box_win32.h"

#include <array>

namespace selvor::test {
namespace {

struct Search {
  DWORD process;
  HWND found = nullptr;
  DWORD found_process = 0;
};

BOOL CALLBACK look_at(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  std::array<wchar_t, 64> class_name{};
  std::array<wchar_t, 64> title{};
  GetClassNameW(window, class_name.data(), static_cast<int>(class_name.size()));
  GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // The dialog class of message boxes.
  if (std::wstring(class_name.data()) == L"#32770" &&
      std::wstring(title.data()) == L"Selvor Launcher" && IsWindowVisible(window) &&
      (search->process == 0 || search->process == process)) {
    search->found = window;
    search->found_process = process;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::optional<MessageBoxSeen> wait_for_message_box(DWORD process, int seconds) {
  // With seconds = 3 this looks 30 times, 100 ms apart; 0 gives nullopt without looking.
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    Search search{process};
    EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      // The text is the static control with the identifier 0xFFFF.
      std::array<wchar_t, 2048> text{};
      // GetWindowTextW cannot read a control in another process, so the text is fetched by
      // message.
      SendMessageW(GetDlgItem(search.found, 0xFFFF), WM_GETTEXT, text.size(),
                   reinterpret_cast<LPARAM>(text.data()));
      return MessageBoxSeen{search.found, search.found_process, text.data()};
    }
    Sleep(100);
  }
  return std::nullopt;
}

void press_ok(const MessageBoxSeen& box) {
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace selvor::test
