/*
 * Compares and cuts addresses as plain text, without decoding or normalising them.
 */
#include "shell/page_origin.h"

namespace selvor::shell {

bool is_page_uri(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view origin_of(std::string_view uri) {
  const auto authority = uri.find("://");
  if (authority == std::string_view::npos) return uri;
  const auto path = uri.find_first_of("/?#", authority + 3);
  return path == std::string_view::npos ? uri : uri.substr(0, path);
}

}  // namespace selvor::shell
