#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"
#include "net/http_get.h"
#include "net/transfer_options.h"

namespace selvor::net {

struct SmallBody {
  std::string bytes;
  std::string content_type;  // of the final response; empty when it names none
};

// A small file (a version text, a signature, the file list) read whole into memory. A body of
// more than `max_bytes` (response_limits.h), announced or sent, fails with the body prefix and
// over_ceiling_reason(); a request not done within TransferOptions::small_request_deadline fails
// with the client's description. With `require_success`, a status outside 200–299 fails as
// "Server-Fehler: " before the body is read; without it, any response's body is the answer.
Result<SmallBody> get_small_body(const std::string& url, std::size_t max_bytes,
                                 bool require_success, const FailurePrefixes& prefixes,
                                 const TransferOptions& options);

}  // namespace selvor::net
