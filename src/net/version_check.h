#pragma once

#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

// The answer of both version checks.
struct UpdateInfo {
  bool update_available = false;
  std::string current_version;
  std::string latest_version;
};

// Reads the version text at `url` and compares it with `current_version`. The status code is not
// looked at: whatever body arrives, an error page included, is the offered version, decoded and
// trimmed of Unicode white space, then compared byte for byte (versions are never ordered).
// Fails with `request_error_prefix` when no response arrives, with "Version lesen fehlgeschlagen: "
// when its body cannot be read; both followed by the client's description. A body of more than
// kMaxVersionTextBytes, or a check not done within the small-request deadline, fails as well.
Result<UpdateInfo> check_version(const std::string& url, const std::string& current_version,
                                 std::string_view request_error_prefix,
                                 const net::TransferOptions& options = {});

// The launcher's own version against the server's "launcher-version.txt".
Result<UpdateInfo> check_launcher_update(const BuildSettings& settings,
                                         const net::TransferOptions& options = {});

}  // namespace selvor::net
