/*
 * Joins file URLs as plain text, so the base is expected without a trailing slash.
 */
#include "net/update_server.h"

namespace selvor::net {

std::string server_url(const BuildSettings& settings, std::string_view file_name) {
  std::string url = settings.download_base_url;
  url += '/';
  url += file_name;
  return url;
}

}  // namespace selvor::net
