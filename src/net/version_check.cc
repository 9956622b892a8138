#include "net/version_check.h"

#include "core/build_config.h"
#include "core/text.h"
#include "net/response_limits.h"
#include "net/small_body.h"
#include "net/text_decoding.h"
#include "net/update_server.h"

namespace selvor::net {

Result<UpdateInfo> check_version(const std::string& url, const std::string& current_version,
                                 std::string_view request_error_prefix,
                                 const net::TransferOptions& options) {
  const net::FailurePrefixes prefixes{request_error_prefix, "Version lesen fehlgeschlagen: "};
  auto body =
      net::get_small_body(url, kMaxVersionTextBytes, /*require_success=*/false, prefixes, options);
  if (!body) return body.failure();
  const std::string text =
      net::decode_text(body->bytes, net::charset_parameter(body->content_type));
  std::string latest(trim_unicode_white_space(text));
  const bool differs = latest != current_version;
  return UpdateInfo{differs, current_version, std::move(latest)};
}

Result<UpdateInfo> check_launcher_update(const BuildSettings& settings,
                                         const net::TransferOptions& options) {
  return check_version(server_url(settings, kLauncherVersionFile), build::kLauncherVersion,
                       "Launcher-Update-Check fehlgeschlagen: ", options);
}

}  // namespace selvor::net
