#pragma once

#include <string_view>

namespace selvor::shell {

// The page is served from a URI scheme of our own, so no network request and no file on disk is
// ever involved and no other site shares its origin.
inline constexpr std::string_view kPageScheme = "selvor";
inline constexpr std::string_view kPageOrigin = "selvor://launcher";
inline constexpr std::string_view kPageStartUri = "selvor://launcher/";

// True for the origin itself and for every address below it ("selvor://launcher/...").
bool is_page_uri(std::string_view uri);

// "scheme://host[:port]" of an absolute URI; the URI itself when it has no authority part.
std::string_view origin_of(std::string_view uri);

}  // namespace selvor::shell
