/*
 * Collects a whole response in memory under a byte ceiling. get() drives a MemoryReceiver, which
 * weighs the announced length at the head and then the bytes that really arrive; after success the
 * body is moved out to the caller.
 */
#include "net/small_body.h"

#include <string_view>
#include <utility>

#include "net/http_status.h"
#include "net/response_limits.h"

namespace selvor::net {
namespace {

class MemoryReceiver final : public ResponseReceiver {
 public:
  MemoryReceiver(std::size_t max_bytes, bool require_success, std::string_view body_prefix)
      : max_bytes_(max_bytes), require_success_(require_success), body_prefix_(body_prefix) {}

  Status on_head(const ResponseHead& head) override {
    if (require_success_) {
      if (Status status = require_success_status(head.status); !status) return status;
    }
    // An unannounced length is 0 and passes here, which leaves the ceiling to on_body().
    if (head.content_length > max_bytes_) return too_large();
    body_.content_type = head.content_type;
    return {};
  }

  Status on_body(std::string_view chunk) override {
    // The stored size never exceeds the ceiling, so the subtraction cannot wrap: with 4000 of 4096
    // bytes stored, 96 more fit and 97 are refused whole.
    if (chunk.size() > max_bytes_ - body_.bytes.size()) return too_large();
    body_.bytes += chunk;
    return {};
  }

  // Empties the receiver, so it is called once, after get() has returned.
  SmallBody take() { return std::move(body_); }

 private:
  Error too_large() const { return fail(body_prefix_, over_ceiling_reason(max_bytes_)); }

  std::size_t max_bytes_;
  bool require_success_;
  std::string_view body_prefix_;
  SmallBody body_;
};

}  // namespace

Result<SmallBody> get_small_body(const std::string& url, std::size_t max_bytes,
                                 bool require_success, const FailurePrefixes& prefixes,
                                 const TransferOptions& options) {
  MemoryReceiver receiver(max_bytes, require_success, prefixes.body);
  if (Status done = get(url, receiver, prefixes, options, {}, options.small_request_deadline);
      !done) {
    return done.failure();
  }
  return receiver.take();
}

}  // namespace selvor::net
