#pragma once

#include <windows.h>
// WebView2.h names <EventToken.h>, which MinGW spells in lower case; the build adds a forwarder.
#include <WebView2.h>

#include <string>

#include "core/result.h"

namespace selvor::shell {

// The two entry points of WebView2Loader.dll, which ships beside the launcher. MinGW cannot link
// the SDK's static loader, so the DLL is loaded at run time, from the launcher's own folder only.
struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version;
};

// Fails with the system's message when the DLL or one of its functions cannot be loaded.
Result<WebView2Loader> load_webview2_loader();

// The version of the Microsoft Edge WebView2 runtime the launcher would use; fails with a
// description when none is installed.
Result<std::string> installed_runtime_version(const WebView2Loader& loader);

// "HRESULT 0x80070002: " and the system's message for it.
std::string hresult_text(HRESULT result);

}  // namespace selvor::shell
