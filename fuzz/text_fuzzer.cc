// Any bytes through the shared text helpers and the system's charset conversion. UTF-8 validity
// must agree with glib's own check, whatever the helpers or a conversion make of bad bytes must be
// well-formed UTF-8, and trimming may only take white space off the ends. A disagreement aborts,
// so the fuzzer keeps the input.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "core/text.h"
#include "platform/charset.h"

namespace {

// Charsets a server may name, among them ones whose conversion is known to go astray (UCS-4 holds
// numbers beyond Unicode) and stateful ones.
constexpr const char* kCharsets[] = {"ISO-8859-1", "windows-1252", "Shift_JIS",  "GB18030",
                                     "EUC-KR",     "Big5",         "UTF-16",     "UTF-16BE",
                                     "UCS-4",      "UTF-7",        "ISO-2022-JP"};

void require(bool holds) {
  if (!holds) std::abort();
}

bool is_inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const bool valid = selvor::is_valid_utf8(bytes);
  // glib counts a NUL byte as the end of the text, never as a character.
  if (bytes.find('\0') == std::string_view::npos) {
    require(valid == (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr) != 0));
  }

  const std::string made_valid = selvor::to_valid_utf8(bytes);
  require(selvor::is_valid_utf8(made_valid));
  require(!valid || made_valid == bytes);

  const std::string_view trimmed = selvor::trim_unicode_white_space(bytes);
  require(is_inside(trimmed, bytes));
  require(selvor::trim_unicode_white_space(trimmed) == trimmed);
  require(!valid || selvor::is_valid_utf8(trimmed));

  const std::string_view first = bytes.substr(0, size / 2);
  const std::string_view second = bytes.substr(size / 2);
  require(selvor::equals_ignoring_ascii_case(first, second) ==
          selvor::equals_ignoring_ascii_case(second, first));
  require(selvor::equals_ignoring_ascii_case(bytes, bytes));

  if (!bytes.empty()) {
    const char* charset = kCharsets[data[0] % std::size(kCharsets)];
    const auto decoded = selvor::platform::decode_charset(bytes.substr(1), charset);
    require(decoded.has_value() && selvor::is_valid_utf8(*decoded));
  }
  return 0;
}
