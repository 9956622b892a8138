#include "net/download.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/launcher_log.h"
#include "net/content_range.h"
#include "net/flusher.h"
#include "net/http_get.h"
#include "net/http_status.h"
#include "net/partial_download.h"
#include "net/response_limits.h"
#include "net/retry.h"
#include "net/small_body.h"
#include "net/speed_limit.h"
#include "net/url_for_log.h"
#include "platform/file.h"

namespace selvor::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCreateFailed = "Temp-Datei erstellen fehlgeschlagen: ";
constexpr std::string_view kWriteFailed = "Schreib-Fehler: ";
constexpr long kPartialContent = 206;
constexpr long kRangeNotSatisfiable = 416;

// A continuation the server is asked for: the bytes from `offset` on, if the file still matches
// `validator` and is `length` bytes long.
struct RangeRequest {
  std::uint64_t offset = 0;
  std::string validator;
  std::uint64_t length = 0;
};

// The strong ETag, else Last-Modified; a weak ETag cannot vouch that byte ranges fit together.
std::string validator_of(const ResponseHead& head) {
  if (!head.etag.empty() && !head.etag.starts_with("W/")) return head.etag;
  return head.last_modified;
}

// Whether the response's Content-Range is exactly the rest that `asked` asked for.
bool is_the_rest(std::string_view content_range, const RangeRequest& asked) {
  const std::optional<ContentRange> range = parse_content_range(content_range);
  return range && range->first == asked.offset && range->length == asked.length &&
         range->last + 1 == range->length;
}

// What the target holds across the attempts of one call.
struct TargetState {
  std::uint64_t written = 0;  // bytes of the target that belong to the download
  std::uint64_t total = 0;
  std::string validator;

  // The continuation of the bytes written so far, when the server can be asked for one.
  std::optional<RangeRequest> continuation() const {
    if (written == 0 || total == 0 || validator.empty() || written >= total) return std::nullopt;
    return RangeRequest{written, validator, total};
  }
};

// The continuation an earlier run's record vouches for. A record that vouches for the whole file
// asks for its last byte, so that the server still confirms the file is the same one.
std::optional<RangeRequest> continuation_from_record(const DownloadJob& job) {
  if (job.resume_record.empty()) return std::nullopt;
  const std::optional<PartialDownload> record = load_partial_download(job.resume_record);
  if (!record || !can_continue(*record, job.url)) return std::nullopt;
  if (job.max_length > 0 && record->length > job.max_length) return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(job.target, error);
  if (error || size < record->flushed) return std::nullopt;
  const std::uint64_t offset = std::min(record->flushed, record->length - 1);
  if (offset == 0) return std::nullopt;
  return RangeRequest{offset, record->validator, record->length};
}

// One attempt: a response written into the target from where the attempt starts.
class FileReceiver final : public net::ResponseReceiver {
 public:
  FileReceiver(const DownloadJob& job, const net::TransferOptions& options, TargetState& state,
               std::optional<RangeRequest> asked)
      : job_(job), options_(options), state_(state), asked_(std::move(asked)) {}

  Status on_head(const net::ResponseHead& head) override { return start(head); }

  Status on_body(std::string_view chunk) override { return write(chunk); }

  // Closes the file if one was opened, first recording how far it is, so that a later run can
  // continue: after a break the bytes are flushed first; a complete file is recorded as such
  // without waiting for the disk, as its signature check still reads every byte of it when a
  // later run takes it up again. A failure here is a late write failure.
  Status finish(bool complete) {
    if (!file_) return {};
    flusher_.reset();
    Status done = complete ? record() : flush_and_record();
    Status closed = file_->close();
    file_.reset();
    if (done && !closed) done = fail(kWriteFailed, closed.error());
    return done;
  }

  // The server did not answer with the rest asked for: ask again for the whole file.
  bool wants_whole_file() const { return wants_whole_file_; }
  // This side refused the response for its size: what the target holds is of no use.
  bool discards_target() const { return discards_target_; }
  std::uint64_t new_bytes() const { return new_bytes_; }

 private:
  Status start(const net::ResponseHead& head) {
    std::uint64_t offset = 0;
    if (asked_ && (head.status == kPartialContent || head.status == kRangeNotSatisfiable)) {
      if (head.status != kPartialContent || !is_the_rest(head.content_range, *asked_)) {
        wants_whole_file_ = true;
        return Error{"the server answered with another part of the file"};
      }
      offset = asked_->offset;
      state_.total = asked_->length;
      state_.validator = asked_->validator;
    } else {
      if (Status status = net::require_success_status(head.status); !status) return status;
      state_.total = head.content_length;
      state_.validator = validator_of(head);
    }
    if (job_.max_length > 0 && state_.total > job_.max_length) return too_large(job_.max_length);
    ceiling_ = state_.total > 0 ? state_.total : job_.max_length;
    if (job_.before_writing) {
      const Status space = state_.total > 0
                               ? job_.before_writing(state_.total - offset, state_.total)
                               : ask_room_after(0);
      if (!space) return space;
    }

    // Nothing may read the old bytes while the file is cut off and written anew.
    if (offset == 0) {
      for (WriteObserver* observer : job_.observers) observer->restart();
    }
    auto file = offset == 0 ? platform::File::create(job_.target)
                            : platform::File::open_for_appending(job_.target, offset);
    if (!file) return fail(kCreateFailed, file.error());
    file_.emplace(std::move(file).value());
    state_.written = offset;
    for (WriteObserver* observer : job_.observers) observer->written(offset);  // the kept part
    if (Status recorded = record(); !recorded) return recorded;
    if (!job_.resume_record.empty()) {
      flusher_.emplace([this] { return file_->sync(); },
                       [this](std::uint64_t flushed) {
                         (void)save_partial_download(
                             job_.resume_record,
                             PartialDownload{job_.url, state_.validator, state_.total, flushed});
                       },
                       offset, state_.total);
    }
    start_ = Clock::now();
    return {};
  }

  Status write(std::string_view chunk) {
    if (ceiling_ > 0 && chunk.size() > ceiling_ - state_.written) return too_large(ceiling_);
    if (state_.total == 0 && job_.before_writing && chunk.size() > room_until_ - state_.written) {
      if (Status space = ask_room_after(state_.written, chunk.size()); !space) {
        discards_target_ = true;
        return space;
      }
    }
    if (Status written = file_->write_all(chunk); !written) {
      return fail(kWriteFailed, written.error());
    }
    state_.written += chunk.size();
    for (WriteObserver* observer : job_.observers) observer->written(state_.written);
    new_bytes_ += chunk.size();
    const double elapsed_seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double speed_mbps =
        elapsed_seconds > 0 ? static_cast<double>(new_bytes_) / elapsed_seconds / 1e6 : 0.0;
    if (job_.on_progress)
      job_.on_progress(DownloadProgress{state_.written, state_.total, speed_mbps});
    if (flusher_) flusher_->written(state_.written);
    hold_to_speed_limit(chunk.size(), options_);
    return {};
  }

  Error too_large(std::uint64_t ceiling) {
    discards_target_ = true;
    return fail(kDownloadFailure.body, over_ceiling_reason(ceiling));
  }

  // Without an announced length: room for the next stretch after the first `written` bytes (at
  // least the coming `chunk`), and for the margin that must still be free once it is written.
  Status ask_room_after(std::uint64_t written, std::uint64_t chunk = 0) {
    const std::uint64_t stretch = std::max(kUnannouncedStretchBytes, chunk);
    if (Status space = job_.before_writing(stretch + kFreeSpaceMarginBytes, 0); !space) {
      return space;
    }
    room_until_ = written + stretch;
    return {};
  }

  Status flush_and_record() {
    if (job_.resume_record.empty()) return {};
    if (Status synced = file_->sync(); !synced) return fail(kWriteFailed, synced.error());
    return record();
  }

  // Notes what the target is part of and how many of its bytes are known to be on the disk.
  Status record() {
    if (job_.resume_record.empty()) return {};
    const PartialDownload record{job_.url, state_.validator, state_.total, state_.written};
    if (Status saved = save_partial_download(job_.resume_record, record); !saved) {
      return fail(kWriteFailed, saved.error());
    }
    return {};
  }

  const DownloadJob& job_;
  const net::TransferOptions& options_;
  TargetState& state_;
  std::optional<RangeRequest> asked_;
  std::optional<platform::File> file_;
  std::optional<Flusher> flusher_;  // after file_, so that it stops before the file closes
  std::uint64_t ceiling_ = 0;       // the most the file may hold; 0: no ceiling
  std::uint64_t room_until_ = 0;    // without a length: how far the room asked for reaches
  bool wants_whole_file_ = false;
  bool discards_target_ = false;
  std::uint64_t new_bytes_ = 0;
  Clock::time_point start_;
};

// Nothing may read the target any more when it goes, and no record may vouch for it.
void discard_target(const DownloadJob& job) {
  for (WriteObserver* observer : job.observers) observer->restart();
  std::error_code ignored;
  std::filesystem::remove(job.target, ignored);
  if (!job.resume_record.empty()) std::filesystem::remove(job.resume_record, ignored);
}

std::vector<std::string> range_headers(const std::optional<RangeRequest>& asked) {
  if (!asked) return {};
  return {"Range: bytes=" + std::to_string(asked->offset) + "-", "If-Range: " + asked->validator};
}

}  // namespace

// The attempts of one call, until one completes or the last one fails.
Status download_to_file(const DownloadJob& job, const net::TransferOptions& options) {
  TargetState state;
  std::optional<RangeRequest> asked = continuation_from_record(job);
  if (asked) {
    log_line("net", "download " + url_for_log(job.url) + " continues an earlier run at byte " +
                        std::to_string(asked->offset) + " of " + std::to_string(asked->length));
  }
  RetryPolicy retry(job.retries, options);
  while (true) {
    FileReceiver receiver(job, options, state, asked);
    const Status transferred =
        net::get(job.url, receiver, kDownloadFailure, options, range_headers(asked));
    const Status finished = receiver.finish(transferred.ok());
    if (transferred) return finished;
    if (receiver.discards_target()) {
      log_line("net", "download " + url_for_log(job.url) + " refused, its file removed");
      discard_target(job);
      return transferred;
    }
    if (receiver.wants_whole_file() && asked) {
      log_line("net", "download " + url_for_log(job.url) + " starts over: no fitting rest");
      asked.reset();
      continue;
    }
    if (!retry.allows_another(transferred.failure(), receiver.new_bytes())) return transferred;
    log_line("net", "download " + url_for_log(job.url) + " broke off at byte " +
                        std::to_string(state.written) + ", retry " +
                        std::to_string(retry.retries_done() + 1) + " of " +
                        std::to_string(retry.retries()));
    if (job.on_retry_wait) job.on_retry_wait(retry.next_pause_factor());
    retry.wait_before_next();
    asked = state.continuation();
  }
}

Status download_to_file(const std::string& url, const std::filesystem::path& target,
                        const ProgressListener& on_progress, const net::TransferOptions& options) {
  return download_to_file(DownloadJob{.url = url, .target = target, .on_progress = on_progress},
                          options);
}

Result<std::string> fetch_small_file(const std::string& url, std::size_t max_bytes,
                                     const net::TransferOptions& options) {
  auto body =
      net::get_small_body(url, max_bytes, /*require_success=*/true, kDownloadFailure, options);
  if (!body) return body.failure();
  return std::move(body->bytes);
}

}  // namespace selvor::net
