// selvor-launcher.exe: the window with the launcher page on Windows. Reads no command-line option.
//
// Start-up: the WebView2 loader beside the program and the runtime it finds, the command router
// with the launcher's commands, the window "main", then the browser view and the page in it.
// Closing the window ends the process with 0 at once, even while command tasks still run on their
// threads; a failure to start ends it with 101 and "Failed to setup app: " on standard error.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/build_config.h"
#include "net/http_get.h"
#include "platform/platform.h"
#include "platform/utf16_win32.h"
#include "shell/embedded_files.h"
#include "shell/launcher_back_end.h"
#include "shell/main_thread.h"
#include "shell/page_host.h"
#include "shell/win32/desktop_win32.h"
#include "shell/win32/main_thread_win32.h"
#include "shell/win32/main_window_win32.h"
#include "shell/win32/page_view_win32.h"
#include "shell/win32/webview2_loader_win32.h"

namespace {

// Without the runtime the window cannot appear; the player is told why instead of seeing nothing.
constexpr wchar_t kRuntimeMissing[] =
    L"Der Selvor Launcher braucht die Microsoft Edge WebView2-Laufzeitumgebung, die auf diesem "
    L"Computer fehlt.\n\n"
    L"Sie ist kostenlos bei Microsoft erh\u00e4ltlich:\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    L"Bitte installieren Sie sie und starten Sie den Launcher danach erneut.";
constexpr wchar_t kLoaderMissing[] =
    L"Eine Datei des Selvor Launchers fehlt oder ist besch\u00e4digt (WebView2Loader.dll).\n\n"
    L"Bitte installieren Sie den Launcher erneut.";

// Ends the start with 101: the reason on standard error, and first, when there is one, a message
// box for the player.
[[noreturn]] void fail_to_start(const std::string& reason, const wchar_t* message = nullptr) {
  if (message != nullptr) {
    const std::wstring title = selvor::platform::to_utf16(selvor::build::kProductName);
    MessageBoxW(nullptr, message, title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
  std::fprintf(stderr, "Failed to setup app: %s\n", reason.c_str());
  std::fflush(stderr);
  selvor::platform::exit_now(selvor::shell::kStartFailure);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int /*show*/) {
  using namespace selvor;
  net::init_http_client();
  shell::prepare_main_thread();
  if (const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(result)) {
    fail_to_start("initialising COM failed: " + shell::hresult_text(result));
  }
  auto loader = shell::load_webview2_loader();
  if (!loader) fail_to_start(loader.error(), kLoaderMissing);
  if (const auto runtime = shell::installed_runtime_version(*loader); !runtime) {
    fail_to_start(runtime.error(), kRuntimeMissing);
  }

  // Everything below lives until the process ends (it never returns); nothing is torn down.
  shell::LauncherBackEnd back_end;

  shell::WindowContent content;
  auto window = shell::create_main_window(&content);
  if (!window) fail_to_start("creating the window failed: " + window.error());
  shell::Win32Desktop desktop(*window);
  std::unique_ptr<shell::WebView2PageView> view;
  std::unique_ptr<shell::PageHost> page;
  shell::WebView2PageView::create(
      *loader, *window, content, [&](Result<std::unique_ptr<shell::WebView2PageView>> created) {
        if (!created) fail_to_start(created.error());
        view = std::move(created.value());
        page = std::make_unique<shell::PageHost>(*view, desktop, back_end.context, back_end.router,
                                                 back_end.events, shell::run_on_main_thread,
                                                 shell::embedded::bridge_transport());
        page->load();
      });
  ShowWindow(*window, SW_SHOWNORMAL);
  UpdateWindow(*window);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Task threads may still be running: no destructors, no orderly shutdown.
  platform::exit_now(0);
}
