// WebView2 serves the page through its resource requests on a plain-http host under ".localhost",
// which the browser never sends to the network and treats as a secure context (see
// page_view_win32.cc).
#include "shell/shell_rules.h"

namespace selvor::shell {

extern const std::string_view kPageOrigin = "http://selvor.localhost";

}  // namespace selvor::shell
