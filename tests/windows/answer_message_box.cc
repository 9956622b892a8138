// For the installer test: waits for the launcher's message box (from any program), prints its
// text as UTF-8 and presses OK, or with "look" leaves it open.
//
//   answer_message_box SECONDS [look]    exit code 0 when a box came, 1 when none came

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utf16_win32.h"
#include "tests/windows/message_box_win32.h"

int wmain(int argc, wchar_t** argv) {
  const int seconds = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 30;
  const auto box = selvor::test::wait_for_message_box(0, seconds);
  if (!box) {
    std::fprintf(stderr, "no message box of the launcher within %d s\n", seconds);
    return 1;
  }
  std::printf("%s\n", selvor::platform::to_utf8(box->text).c_str());
  std::fflush(stdout);
  if (argc < 3 || std::wstring(argv[2]) != L"look") selvor::test::press_ok(*box);
  return 0;
}
