#pragma once

#include <webkit2/webkit2.h>

namespace selvor::shell {

// Serves the embedded page on kPageOrigin: every request is answered from the page table, the
// file decompressed afresh. The scheme is marked secure and CORS-enabled so the page's module
// script and stylesheet (loaded with `crossorigin`) work; it is never marked local, which would
// break them.
void register_page_scheme(WebKitWebContext* context);

}  // namespace selvor::shell
