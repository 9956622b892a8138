#pragma once

#include <string_view>

#include "shell/page_view.h"

namespace selvor::shell {

// The answer to a request for `uri` from the page's view: on the page's origin, the file the
// asset lookup finds, decompressed afresh, with its content type and no other header; 404 for
// any other address, 500 when the stored file does not decompress.
PageResponse serve_page_file(std::string_view uri);

}  // namespace selvor::shell
