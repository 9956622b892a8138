#pragma once

#include <string>

namespace selvor::net {

// `url` as the log may show it: without user name, password, query string and fragment, which may
// carry tokens. Text that is no URL is cut before its first '?' or '#' all the same.
std::string url_for_log(const std::string& url);

}  // namespace selvor::net
