/*
 * Fetches one byte range with as many requests as the retry policy grants. Each request gets a
 * fresh RangeReceiver, which checks the head, passes the body to the sink and counts what the sink
 * took; fetch_range() moves the range forward by that count. The sink thus sees one continuing run
 * of bytes and is not told of a retry.
 */
#include "net/ranged_fetch.h"

#include <string>

#include "core/launcher_log.h"
#include "net/content_range.h"
#include "net/http_get.h"
#include "net/http_status.h"
#include "net/retry.h"
#include "net/speed_limit.h"
#include "net/url_for_log.h"

namespace selvor::net {
namespace {

constexpr long kPartialContent = 206;

// Whether `content_range` names exactly `asked` of a file of `file_length` bytes.
bool names_range(std::string_view content_range, ByteRange asked, std::uint64_t file_length) {
  const auto range = parse_content_range(content_range);
  // The last position is inclusive: 50 bytes from offset 100 must come back as 100 to 149.
  return range && range->first == asked.offset && range->last + 1 == asked.end() &&
         range->length == file_length;
}

// One request for `range`; counts into `received` what it handed on.
class RangeReceiver final : public ResponseReceiver {
 public:
  RangeReceiver(ByteRange range, std::uint64_t file_length, const RangeSink& sink,
                const TransferOptions& options)
      : range_(range), file_length_(file_length), sink_(sink), options_(options) {}

  Status on_head(const ResponseHead& head) override {
    if (head.status != kPartialContent) {
      // An error status keeps its own text; any other 2xx is refused, since its body need not
      // begin at the offset asked for.
      if (head.status < 200 || head.status > 299) return require_success_status(head.status);
      return refuse("Status " + status_text(head.status));
    }
    if (!names_range(head.content_range, range_, file_length_)) {
      return refuse("Content-Range \"" + head.content_range + "\"");
    }
    return {};
  }

  Status on_body(std::string_view chunk) override {
    // Compared by subtraction, which cannot wrap because received_ never passes the range's
    // length. The check comes before the sink, so no byte beyond the range reaches it.
    if (chunk.size() > range_.length - received_) {
      return refuse("mehr als " + std::to_string(range_.length) + " Bytes");
    }
    if (Status taken = sink_(chunk); !taken) return taken;
    // Counted only once the sink has taken the chunk, because this count decides where the next
    // request starts.
    received_ += chunk.size();
    hold_to_speed_limit(chunk.size(), options_);
    return {};
  }

  std::uint64_t received() const { return received_; }

 private:
  static Error refuse(const std::string& what) { return fail(kRangeRefused, what); }

  ByteRange range_;
  std::uint64_t file_length_;
  const RangeSink& sink_;
  const TransferOptions& options_;
  std::uint64_t received_ = 0;
};

}  // namespace

Status fetch_range(const std::string& url, ByteRange range, std::uint64_t file_length,
                   const RangeSink& sink, const TransferOptions& options, int retries) {
  // An empty range cannot be written as a Range header, whose last position is inclusive.
  if (range.length == 0) return {};
  RetryPolicy retry(retries, options);
  while (true) {
    RangeReceiver receiver(range, file_length, sink, options);
    const std::string header =
        "Range: bytes=" + std::to_string(range.offset) + "-" + std::to_string(range.end() - 1);
    Status done = get(url, receiver, kDownloadFailure, options, std::span(&header, 1));
    // A body may end early without an error from the client; as kBrokeOff it can be retried for
    // the rest.
    if (done && receiver.received() < range.length) {
      done = fail(kDownloadFailure.body, "die Antwort endet vor dem Ende des Bereichs",
                  ErrorKind::kBrokeOff);
    }
    if (done) return {};
    if (!retry.allows_another(done.failure(), receiver.received())) return done;
    log_line("net", "range of " + url_for_log(url) + " broke off, retry " +
                        std::to_string(retry.retries_done() + 1) + " of " +
                        std::to_string(retry.retries()));
    // With 300 of 1000 bytes from offset 500 received, the next request asks for 800-1499.
    range.offset += receiver.received();
    range.length -= receiver.received();
    retry.wait_before_next();
  }
}

}  // namespace selvor::net
