// Stands in for the game and for the launcher installer in the Windows tests. It writes how it
// was started into the folder named by SELVOR_TEST_REPORTS, one file per process, as UTF-8 lines:
// its whole command line, its working folder and the value of SELVOR_TEST_MARK. The file appears
// under its final name only when complete. SELVOR_TEST_DELAY_MS makes it wait first.

#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  const std::wstring delay = variable(L"SELVOR_TEST_DELAY_MS");
  if (!delay.empty()) Sleep(static_cast<DWORD>(std::stoul(delay)));

  wchar_t folder[MAX_PATH];
  const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH, folder);
  const std::string report = utf8(GetCommandLineW()) + "\n" +
                             utf8(std::wstring(folder, folder_length)) + "\n" +
                             utf8(variable(L"SELVOR_TEST_MARK")) + "\n";

  const std::wstring base =
      variable(L"SELVOR_TEST_REPORTS") + L"\\" + std::to_wstring(GetCurrentProcessId());
  const std::wstring part = base + L".part";
  const HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) != 0 &&
      written == report.size();
  CloseHandle(file);
  if (!ok || !MoveFileW(part.c_str(), (base + L".txt").c_str())) return 3;
  return 0;
}
