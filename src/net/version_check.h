#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

// The answer of both version checks.
struct UpdateInfo {
  bool update_available = false;
  std::string current_version;
  std::string latest_version;
};

// A version file as the server sent it and as the launcher reads it.
struct VersionText {
  std::string bytes;    // the body, byte for byte: what a signature covers
  std::string version;  // decoded and trimmed of Unicode white space
};

// Reads the version text at `url`. Unless `require_success`, the status code is not looked at:
// whatever body arrives, an error page included, is the offered version. Fails with
// `request_error_prefix` when no response arrives, with "Version lesen fehlgeschlagen: " when its
// body cannot be read; both followed by the client's description. A body of more than
// kMaxVersionTextBytes, or a check not done within the small-request deadline, fails as well.
Result<VersionText> fetch_version_text(const std::string& url,
                                       std::string_view request_error_prefix, bool require_success,
                                       const net::TransferOptions& options = {});

}  // namespace selvor::net
