#include "net/version_check.h"

#include <cstddef>

#include "core/text.h"
#include "net/small_body.h"
#include "net/text_decoding.h"

namespace selvor::net {
namespace {

// A version file is a few bytes; the bound only keeps a broken server from filling the memory.
constexpr std::size_t kMaxVersionBodyBytes = 1024 * 1024;

}  // namespace

Result<VersionText> fetch_version_text(const std::string& url,
                                       std::string_view request_error_prefix, bool require_success,
                                       const net::TransferOptions& options) {
  const net::FailurePrefixes prefixes{request_error_prefix, "Version lesen fehlgeschlagen: "};
  auto body = net::get_small_body(url, kMaxVersionBodyBytes, require_success, prefixes, options);
  if (!body) return body.failure();
  const std::string text =
      net::decode_text(body->bytes, net::charset_parameter(body->content_type));
  std::string version(trim_unicode_white_space(text));
  return VersionText{std::move(body->bytes), std::move(version)};
}

}  // namespace selvor::net
