// Windows side of file_names.h: names as NTFS compares and takes them.

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/file_names.h"
#include "platform/utf16_win32.h"

namespace selvor::platform {
namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The devices every folder holds, taken by the part of a name before its first dot, blanks at its
// end dropped. The digits include the superscripts ¹²³, which Windows reads as digits here too.
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  std::ranges::transform(upper, upper.begin(), ascii_upper);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::find(kDevices, upper) != kDevices.end()) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The form of a generated 8.3 short name: up to eight characters ending in "~" and digits, and at
// most one dot followed by up to three characters ("PROGRA~1", "DATA~12.PAK").
bool has_short_name_form(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  }
  const std::size_t tilde = base.rfind('~');
  if (base.size() > 8 || tilde == std::string_view::npos || tilde == 0 ||
      tilde + 1 == base.size()) {
    return false;
  }
  return std::ranges::all_of(base.substr(tilde + 1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string file_name_key(std::string_view name) {
  if (is_ascii(name)) {
    std::string upper(name);
    std::ranges::transform(upper, upper.begin(), ascii_upper);
    return upper;
  }
  const std::wstring wide = to_utf16(name);
  if (wide.empty()) return {};
  // Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's casing rules, which an
  // ordinal comparison ignoring case (CompareStringOrdinal) uses too.
  std::wstring upper(wide.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                   static_cast<int>(wide.size()), upper.data(),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return to_utf8(wide);
  upper.resize(static_cast<std::size_t>(length));
  return to_utf8(upper);
}

bool FileNameLess::operator()(std::string_view a, std::string_view b) const {
  if (is_ascii(a) && is_ascii(b)) {
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
      return static_cast<unsigned char>(ascii_upper(x)) <
             static_cast<unsigned char>(ascii_upper(y));
    });
  }
  return file_name_key(a) < file_name_key(b);
}

bool is_refused_file_name(std::string_view name) {
  if (name.empty()) return false;
  return name.find(':') != std::string_view::npos || name.back() == '.' || name.back() == ' ' ||
         is_device_name(name) || has_short_name_form(name);
}

}  // namespace selvor::platform
