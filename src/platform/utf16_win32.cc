/*
 * Converts text between UTF-8 and UTF-16 with two Windows calls per conversion, the first
 * measuring and the second filling a string of that size.
 */
#include "platform/utf16_win32.h"

#include <windows.h>

#include <climits>

namespace selvor::platform {

// Both conversions run in one call for texts below 2 GiB; the back end has none larger.
std::wstring to_utf16(std::string_view text) {
  // An empty text returns here because the Windows call rejects a length of zero.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // Passing the length keeps embedded NULs and counts no terminator: "ü", two bytes, needs one
  // unit.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace selvor::platform
