#pragma once

// One GET request to the update server, made the same way for every file: a client for this one
// request, the system's trust store, no user agent of our own, redirects followed (at most 10) but
// only to https — or to http when the requested URL is itself http on a loopback host, which only
// tests and the demo use. Connecting and every wait for the next byte are bounded by the stall
// time-out of TransferOptions; the whole transfer only when the caller gives a deadline.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

struct ResponseHead {
  long status = 0;
  std::uint64_t content_length = 0;  // 0 when the response announces none
  std::string content_type;          // empty when the response names none
  // The fields a download needs to continue a partial file later; each empty when absent.
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

// Takes one response as it arrives. Returning an Error stops the transfer at once; get() then
// answers with that same error.
class ResponseReceiver {
 public:
  virtual ~ResponseReceiver() = default;
  // Once, for the final response after redirects, before any byte of its body.
  virtual Status on_head(const ResponseHead& head) = 0;
  // Each non-empty piece of the body, in order, exactly as the client received it.
  virtual Status on_body(std::string_view chunk) = 0;
};

// The prefixes of the client's own failures, followed by its description of the error.
struct FailurePrefixes {
  std::string_view
      request;  // before the final response head: URL, resolving, connecting, TLS, sending
  std::string_view body;  // after it: the body broke off or ended before its announced length
};

// The failures of every download: a whole file, a range of one, a small file.
inline constexpr FailurePrefixes kDownloadFailure{"Download fehlgeschlagen: ", "Download-Fehler: "};

// Sets the HTTP client up for the whole process. Call it once at the top of main, before any
// thread starts: the client's global set-up must not run beside other threads. Should it fail,
// each request fails with the client's own description.
void init_http_client();

// Runs the request to its end, sending `headers` ("Name: value") with it. A request not done
// within `deadline` (when it is not zero) breaks off with the client's description, under the
// body prefix once the head has come. Exceptions thrown by `receiver` pass through to the caller.
Status get(const std::string& url, ResponseReceiver& receiver, const FailurePrefixes& prefixes,
           const TransferOptions& options, std::span<const std::string> headers = {},
           std::chrono::milliseconds deadline = {});

}  // namespace selvor::net
