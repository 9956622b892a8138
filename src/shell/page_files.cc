#include "shell/page_files.h"

#include <string>
#include <utility>

#include "assets/asset_lookup.h"
#include "shell/shell_rules.h"

namespace selvor::shell {
namespace {

PageResponse not_found(std::string_view uri) {
  return {404, "Not Found", "text/plain", "no such page: " + std::string(uri)};
}

// The path part of an address on the page's origin: up to the query or fragment.
std::string_view path_of(std::string_view uri) {
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

PageResponse serve_page_file(std::string_view uri) {
  if (!is_page_uri(uri)) return not_found(uri);
  const assets::PageAsset* asset = assets::find_page_asset(path_of(uri), assets::page_assets());
  if (asset == nullptr) return not_found(uri);
  auto bytes = assets::decompress(*asset);
  if (!bytes) return {500, "Internal Server Error", "text/plain", bytes.error()};
  return {200, "OK", std::string(assets::content_type_for(asset->key)), std::move(bytes.value())};
}

}  // namespace selvor::shell
