/*
 * Turns a request path into a stored page file. The path is decoded to a name, the name is tried
 * against the table's keys through a fixed row of fallbacks, and the key of the entry found gives
 * the content type while its bytes are decompressed separately. Nothing is cached between calls,
 * and a returned entry points into the caller's table, whose storage must outlive it.
 */
#include "assets/asset_lookup.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/text.h"

namespace selvor::assets {
namespace {

std::optional<int> hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the percent sign, so an escape cut off by the end stays as text.
    // Decoding is a single pass: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        bytes.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

const PageAsset* find_key(std::string_view key, std::span<const PageAsset> table) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [key](const PageAsset& asset) { return asset.key == key; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::string decode_request_path(std::string_view path) {
  // The slash goes before decoding, so an escaped one at the end ("%2F") survives.
  if (path.ends_with('/')) path.remove_suffix(1);
  return to_valid_utf8(percent_decode(path));
}

const PageAsset* find_page_asset(std::string_view path, std::span<const PageAsset> table) {
  std::string name = decode_request_path(path);
  if (name.empty()) {
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }
  // For "/about/" the name is "about" and the keys tried are "/about", "/about.html",
  // "/about/index.html" and "/index.html"; the first hit wins.
  const std::array candidates = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                 std::string("/index.html")};
  for (const auto& key : candidates) {
    if (const PageAsset* asset = find_key(key, table)) return asset;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},       {".css", "text/css"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"}, {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},   {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},     {".gif", "image/gif"},
      {".webp", "image/webp"},      {".avif", "image/avif"},     {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},      {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".txt", "text/plain"},      {".wasm", "application/wasm"},
  };
  const auto dot = key.rfind('.');
  const auto slash = key.rfind('/');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(key.substr(dot));
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

Result<std::string> decompress(const PageAsset& asset) {
  std::string bytes(asset.size, '\0');
  std::size_t decoded_size = bytes.size();
  const auto status =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  // decoded_size goes in as the buffer's capacity, exactly the recorded size, so a longer stream
  // fails in the decoder; a shorter one succeeds there and is caught by the size comparison.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return Error{"stored page file " + std::string(asset.key) + " does not decompress"};
  }
  return bytes;
}

}  // namespace selvor::assets
