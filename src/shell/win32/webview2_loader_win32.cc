/*
 * Loads WebView2Loader.dll from the folder of the running executable and hands out two of its
 * functions as typed pointers. load_webview2_loader has to succeed first, since
 * installed_runtime_version calls through the loader it returns. Failures become text on the way
 * out: the system's last error when loading, hresult_text for a COM result.
 */
#include "shell/win32/webview2_loader_win32.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "platform/utf16_win32.h"

namespace selvor::shell {
namespace {

std::filesystem::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  // A call that cuts the path off returns the full buffer size, while a path that fits returns its
  // length without the terminator. So the buffer doubles, from 260 to 520 characters and on, until
  // the length is smaller than it.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

template <class Function>
Function entry_point(HMODULE module, const char* name) {
  // GetProcAddress gives every entry point one generic type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

Result<WebView2Loader> load_webview2_loader() {
  const std::filesystem::path dll = own_folder() / L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return Error{platform::to_utf8(dll.wstring()) + ": " + platform::last_os_error_text()};
  }
  WebView2Loader loader{
      entry_point<decltype(loader.create_environment)>(module,
                                                       "CreateCoreWebView2EnvironmentWithOptions"),
      entry_point<decltype(loader.runtime_version)>(module,
                                                    "GetAvailableCoreWebView2BrowserVersionString"),
  };
  if (loader.create_environment == nullptr || loader.runtime_version == nullptr) {
    return Error{platform::to_utf8(dll.wstring()) + ": " + platform::last_os_error_text()};
  }
  // The module stays loaded, because both pointers lead into it.
  return loader;
}

Result<std::string> installed_runtime_version(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  const HRESULT result = loader.runtime_version(nullptr, &version);
  if (FAILED(result) || version == nullptr) {
    // A success code without a version string would print as a success message, so the code for a
    // missing file, 0x80070002, takes its place.
    return Error{"no Microsoft Edge WebView2 runtime found (" +
                 hresult_text(FAILED(result) ? result : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) +
                 ")"};
  }
  // The string is converted before its COM memory is freed; the caller of the runtime function
  // owns that memory.
  std::string text = platform::to_utf8(version);
  CoTaskMemFree(version);
  return text;
}

std::string hresult_text(HRESULT result) {
  std::array<char, 32> code{};
  std::snprintf(code.data(), code.size(), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  std::wstring message(512, L'\0');
  // No arguments are passed, so placeholders such as %1 in a system message must be left as they
  // are.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0, message.data(),
                                      static_cast<DWORD>(message.size()), nullptr);
  message.resize(length);
  // System messages end in a full stop and a line break, which would break up the sentence the
  // text is put into. When no message was found the length is 0, and the code stands alone.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? std::string(code.data())
                         : std::string(code.data()) + ": " + platform::to_utf8(message);
}

}  // namespace selvor::shell
