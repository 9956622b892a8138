#pragma once

#include <string>
#include <string_view>

namespace selvor::net {

// The charset parameter of a Content-Type value ("text/plain; charset=ISO-8859-1"), unquoted;
// empty when the value names none.
std::string charset_parameter(std::string_view content_type);

// `bytes` in `charset` as UTF-8. An empty or unknown charset means UTF-8, and a UTF-8 byte order
// mark is dropped. Every invalid sequence becomes U+FFFD, so decoding itself never fails.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace selvor::net
