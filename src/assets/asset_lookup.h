#pragma once

#include <span>
#include <string>
#include <string_view>

#include "assets/page_asset.h"
#include "core/result.h"

namespace selvor::assets {

// The request path with one trailing "/" removed and percent escapes decoded; byte sequences that
// are not UTF-8 become U+FFFD. Escapes that are not two hex digits stay as written.
std::string decode_request_path(std::string_view path);

// The entry that answers a request for `path` on the page's origin: the exact key, then the name
// with ".html", then with "/index.html", then "/index.html" itself. Null only when the table has
// no "/index.html".
const PageAsset* find_page_asset(std::string_view path, std::span<const PageAsset> table);

// The content type for a key, by its extension (case ignored); "application/octet-stream" when the
// extension is unknown.
std::string_view content_type_for(std::string_view key);

// The file's bytes, decompressed afresh on every call. Fails with the decoder's complaint when the
// stored bytes are damaged or do not decompress to the recorded size.
Result<std::string> decompress(const PageAsset& asset);

}  // namespace selvor::assets
