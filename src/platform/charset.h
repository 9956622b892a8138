#pragma once

// Text in the character sets that servers name, as the UTF-8 the back end keeps all text in:
// converted by iconv on POSIX systems and by the system's code pages on Windows.

#include <optional>
#include <string>
#include <string_view>

namespace selvor::platform {

// `bytes` in the character set `charset`, named as HTTP names it ("ISO-8859-1", "windows-1252",
// "Shift_JIS", ...), as well-formed UTF-8. A sequence the charset does not have, or one that the
// input cuts off, becomes U+FFFD, and decoding goes on after its first byte. nullopt when this
// system does not know the charset.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset);

}  // namespace selvor::platform
