#pragma once

// Windows takes and gives text as UTF-16; the back end keeps all text in UTF-8. These convert at
// that boundary and nowhere else.

#include <string>
#include <string_view>

namespace selvor::platform {

// `text` as UTF-16; byte sequences that are not UTF-8 become U+FFFD.
std::wstring to_utf16(std::string_view text);

// `text` as UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace selvor::platform
