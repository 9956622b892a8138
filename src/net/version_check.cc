/*
 * Downloads a version file within the size limit and decodes it by the charset its Content-Type
 * names, keeping the raw body beside the trimmed text.
 */
#include "net/version_check.h"

#include "core/text.h"
#include "net/response_limits.h"
#include "net/small_body.h"
#include "net/text_decoding.h"

namespace selvor::net {

Result<VersionText> fetch_version_text(const std::string& url,
                                       std::string_view request_error_prefix, bool require_success,
                                       const net::TransferOptions& options) {
  const net::FailurePrefixes prefixes{request_error_prefix, "Version lesen fehlgeschlagen: "};
  auto body = net::get_small_body(url, kMaxVersionTextBytes, require_success, prefixes, options);
  if (!body) return body.failure();
  const std::string text =
      net::decode_text(body->bytes, net::charset_parameter(body->content_type));
  std::string version(trim_unicode_white_space(text));
  // The body is moved out only here, after the decoding above has read it.
  return VersionText{std::move(body->bytes), std::move(version)};
}

}  // namespace selvor::net
