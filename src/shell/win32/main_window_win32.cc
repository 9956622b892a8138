/*
 * Creates and runs the top-level window that holds the browser view. create_main_window()
 * registers the class, creates the window hidden and then sizes it for its monitor; from then on
 * window_procedure() passes size, move and focus changes to the WindowContent whose pointer is
 * kept in the window's user data. The content's functions may still be empty while the window is
 * being created, so each is tested before its call.
 */
#include "shell/win32/main_window_win32.h"

#include <string>

#include "platform/platform.h"
#include "platform/utf16_win32.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

constexpr wchar_t kWindowClass[] = L"SelvorLauncherWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;

// The outer size of a window whose inner size is `width` x `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  // At 144 DPI an inner size of 1100 x 700 becomes 1650 x 1050 here (the default DPI is 96); the
  // call below then widens the rectangle by the frame and caption for that same DPI.
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExtendedStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

WindowContent* content_of(HWND window) {
  return reinterpret_cast<WindowContent*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      // The `content` given to CreateWindowExW arrives here; until it is stored, content_of()
      // returns null. The message still goes on to DefWindowProcW, because a zero result would
      // stop the creation.
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO: {
      // Windows also sends this message before WM_NCCREATE, so it must not rely on the content.
      // The limit is an outer size, worked out afresh each time for the window's present DPI.
      const SIZE minimum =
          outer_size(kMainWindow.min_width, kMainWindow.min_height, GetDpiForWindow(window));
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows suggests a rectangle already scaled for the new DPI; taking it as it is keeps the
      // window's logical size and its place under the pointer.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (WindowContent* content = content_of(window); content != nullptr && content->resized) {
        RECT client{};
        GetClientRect(window, &client);
        content->resized(client);
      }
      return 0;
    case WM_MOVE:
      if (WindowContent* content = content_of(window); content != nullptr && content->moved) {
        content->moved();
      }
      return 0;
    case WM_SETFOCUS:
      if (WindowContent* content = content_of(window); content != nullptr && content->focused) {
        content->focused();
      }
      return 0;
    case WM_DESTROY:
      // Makes GetMessageW return 0, which ends the message loop of this thread.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<HWND> create_main_window(WindowContent* content) {
  // Fails when the process is DPI aware already (a manifest, an earlier call): nothing to do then.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                     IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                     GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // A class left from an earlier call is used again instead of counting as a failure.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{platform::last_os_error_text()};
  }
  const std::wstring title = platform::to_utf16(kMainWindow.title);
  HWND window = CreateWindowExW(kExtendedStyle, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                instance, content);
  if (window == nullptr) return Error{platform::last_os_error_text()};

  // Sized for the DPI of the monitor it opened on, and centred on that monitor.
  const SIZE size = outer_size(kMainWindow.width, kMainWindow.height, GetDpiForWindow(window));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  // Offsets start at the work area's own corner, which need not be 0, 0 on a second monitor. With
  // an area 1920 wide starting at 1920 and a window 1120 wide, the left edge is 1920 + 800 / 2 =
  // 2320.
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - size.cx) / 2,
               area.top + (area.bottom - area.top - size.cy) / 2, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

}  // namespace selvor::shell
