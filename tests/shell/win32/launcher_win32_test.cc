// The Windows launcher under Wine, which has no WebView2 runtime: its window read back with Win32
// calls, and the program itself reaching its missing-runtime message.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "shell/win32/main_window_win32.h"
#include "tests/support/test_context.h"
#include "tests/windows/message_box_win32.h"

namespace selvor {
namespace {

// Turns a size at 96 dpi into pixels, rounded to the nearest: 1100 at 144 dpi gives 1100 * 144 /
// 96 = 1650.
int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

TEST(MainWindow, OpensCentredAtItsSizeWithTitleIconAndMinimum) {
  shell::WindowContent content;
  int resized = 0;
  // The callback writes to a local of this test, so resized has to live until the window is
  // destroyed.
  content.resized = [&resized](const RECT&) { ++resized; };
  const auto created = shell::create_main_window(&content);
  ASSERT_TRUE(created.ok()) << created.error();
  const HWND window = created.value();
  const UINT dpi = GetDpiForWindow(window);
  // The pixel checks below depend on this: to a thread that is not DPI aware, Windows reports
  // virtualised sizes.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);

  std::array<wchar_t, 64> title{};
  GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  EXPECT_EQ(std::wstring(title.data()), L"Selvor Launcher");

  const SIZE size = client_size(window);
  EXPECT_EQ(size.cx, scaled(1100, dpi));
  EXPECT_EQ(size.cy, scaled(700, dpi));
  RECT outer{};
  GetWindowRect(window, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // left + right is twice the centre, which avoids halving. A tolerance of 2 allows one pixel off:
  // a window 1101 wide on a work area of 0 to 1920 may sit at 409 to 1510, giving 1919 against
  // 1920.
  EXPECT_NEAR(outer.left + outer.right, monitor.rcWork.left + monitor.rcWork.right, 2);
  EXPECT_NEAR(outer.top + outer.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 2);

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  for (const LONG_PTR wanted :
       {WS_CAPTION, WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    // Compared with the whole mask because WS_CAPTION consists of two bits; a test for non-zero
    // would already pass with a plain border.
    EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
  }
  EXPECT_FALSE(IsWindowVisible(window));  // shown by the program once it is ready

  // The icon group 32512 of the program, not the system's default icon.
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
  const auto small_icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(small_icon, nullptr);
  // System icons are shared, so loading one again yields the same handle and comparing handles is
  // meaningful.
  EXPECT_NE(icon, LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
  // GetIconInfo creates both bitmaps for the caller, who has to delete them; the icon itself
  // belongs to the window class and stays.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // Never smaller than 800 x 500, whatever is asked; maximizable.
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The 800 x 500 is meant for the client area, but ptMinTrackSize limits the outer window, so the
  // frame and caption are added first.
  RECT minimum{0, 0, scaled(800, dpi), scaled(500, dpi)};
  AdjustWindowRectExForDpi(&minimum, static_cast<DWORD>(style), FALSE, 0, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
  ShowWindow(window, SW_SHOWNORMAL);
  // 300 x 200 is below the limit, so the window must stop at the minimum; at 144 dpi the client
  // area then reads 1200 x 750.
  SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(client_size(window).cx, scaled(800, dpi));
  EXPECT_EQ(client_size(window).cy, scaled(500, dpi));
  ShowWindow(window, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_GT(resized, 0);  // the browser view follows the window's size
  DestroyWindow(window);
}

struct LauncherRun {
  // Empty when no box turned up or the program did not start, so the tests assert it before they
  // look inside.
  std::optional<test::MessageBoxSeen> box;
  DWORD exit_code = 0;
  std::string error_output;
};

// Starts `program` as Explorer would, with its standard error into a pipe; answers its message
// box with OK.
LauncherRun run_launcher(const std::filesystem::path& program) {
  LauncherRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  // The attributes above make both ends inheritable. The child needs just the write end, so the
  // read end is taken out again.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION process{};
  // Quoted so that a path with spaces stays one argument, and held in a string of its own because
  // CreateProcessW may write into this buffer.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  // The child has its own copy by now. If this one stayed open, ReadFile would never see the end
  // of the pipe and the join below would hang.
  CloseHandle(write_end);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) {
    CloseHandle(read_end);
    return run;
  }
  // Reads alongside the waiting, since a child that fills the pipe would block before it shows its
  // box. The thread touches error_output alone while this one sets the other members, so no lock
  // is needed.
  std::thread reader([&run, read_end] {
    std::array<char, 512> buffer{};
    DWORD got = 0;
    while (ReadFile(read_end, buffer.data(), buffer.size(), &got, nullptr) && got > 0) {
      run.error_output.append(buffer.data(), got);
    }
  });
  run.box = test::wait_for_message_box(process.dwProcessId, 60);
  if (run.box) test::press_ok(*run.box);
  // A program that hangs is ended with 99, which cannot be mistaken for the expected 101.
  // TerminateProcess returns before the process is gone, hence the second wait; without it the
  // exit code could still read as STILL_ACTIVE.
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  // The process has ended and its write end with it, so the reader runs out of input. Joining
  // comes before closing read_end, which the thread uses, and before run is returned.
  reader.join();
  CloseHandle(read_end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

TEST(LauncherStart, WithoutTheRuntimeTellsThePlayerAndEndsWith101) {
  const LauncherRun run = run_launcher(SELVOR_LAUNCHER);
  ASSERT_TRUE(run.box) << "no message box; standard error: " << run.error_output;
  EXPECT_NE(run.box->text.find(L"Microsoft Edge WebView2-Laufzeitumgebung"), std::wstring::npos);
  EXPECT_NE(run.box->text.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::wstring::npos);
  EXPECT_EQ(run.exit_code, 101u);
  // The same failure is reported twice, in the box for the player and on standard error with a
  // fixed prefix.
  EXPECT_TRUE(run.error_output.starts_with("Failed to setup app: ")) << run.error_output;
  EXPECT_NE(run.error_output.find("WebView2 runtime"), std::string::npos) << run.error_output;
}

TEST(LauncherStart, WithoutItsLoaderAsksForAReinstallAndEndsWith101) {
  test::TempDir folder;
  const std::filesystem::path alone = folder.path() / L"selvor-launcher.exe";
  // Copies the program alone, so the loader DLL is not beside it. The launcher must still get as
  // far as its own message box, which it could not if Windows had to resolve that DLL before the
  // program starts.
  std::filesystem::copy_file(std::filesystem::path(SELVOR_LAUNCHER), alone);
  const LauncherRun run = run_launcher(alone);
  ASSERT_TRUE(run.box) << "no message box; standard error: " << run.error_output;
  EXPECT_NE(run.box->text.find(L"WebView2Loader.dll"), std::wstring::npos);
  EXPECT_EQ(run.exit_code, 101u);
  EXPECT_TRUE(run.error_output.starts_with("Failed to setup app: ")) << run.error_output;
}

}  // namespace
}  // namespace selvor
