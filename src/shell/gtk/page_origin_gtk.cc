// WebKitGTK serves the page on a URI scheme of our own (see page_view_gtk.cc).
#include "shell/shell_rules.h"

namespace selvor::shell {

extern const std::string_view kPageOrigin = "selvor://launcher";

}  // namespace selvor::shell
