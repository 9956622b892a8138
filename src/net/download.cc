#include "net/download.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "net/http_get.h"
#include "net/http_status.h"
#include "net/small_body.h"
#include "platform/file.h"

namespace selvor::net {
namespace {

constexpr net::FailurePrefixes kDownloadPrefixes{"Download fehlgeschlagen: ", "Download-Fehler: "};
constexpr std::string_view kCreateFailed = "Temp-Datei erstellen fehlgeschlagen: ";
constexpr std::string_view kWriteFailed = "Schreib-Fehler: ";

class FileReceiver final : public net::ResponseReceiver {
 public:
  FileReceiver(const std::filesystem::path& target, const ProgressListener& on_progress)
      : target_(target), on_progress_(on_progress) {}

  Status on_head(const net::ResponseHead& head) override {
    if (Status status = net::require_success_status(head.status); !status) return status;
    auto file = platform::File::create(target_);
    if (!file) return fail(kCreateFailed, file.error());
    file_.emplace(std::move(file).value());
    total_ = head.content_length;
    start_ = std::chrono::steady_clock::now();
    return {};
  }

  Status on_body(std::string_view chunk) override {
    if (Status written = file_->write_all(chunk); !written)
      return fail(kWriteFailed, written.error());
    downloaded_ += chunk.size();
    const double elapsed_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double speed_mbps =
        elapsed_seconds > 0 ? static_cast<double>(downloaded_) / elapsed_seconds / 1e6 : 0.0;
    on_progress_(DownloadProgress{downloaded_, total_, speed_mbps});
    return {};
  }

  // Closes the file if one was created; a failure here is a late write failure.
  Status close() {
    if (!file_) return {};
    Status closed = file_->close();
    file_.reset();
    if (!closed) return fail(kWriteFailed, closed.error());
    return {};
  }

 private:
  const std::filesystem::path& target_;
  const ProgressListener& on_progress_;
  std::optional<platform::File> file_;
  std::uint64_t total_ = 0;
  std::uint64_t downloaded_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

Status download_to_file(const std::string& url, const std::filesystem::path& target,
                        const ProgressListener& on_progress, const net::TransferOptions& options) {
  FileReceiver receiver(target, on_progress);
  const Status transferred = net::get(url, receiver, kDownloadPrefixes, options);
  const Status closed = receiver.close();
  if (!transferred) return transferred;
  return closed;
}

Result<std::string> fetch_small_file(const std::string& url, std::size_t max_bytes,
                                     const net::TransferOptions& options) {
  auto body =
      net::get_small_body(url, max_bytes, /*require_success=*/true, kDownloadPrefixes, options);
  if (!body) return body.failure();
  return std::move(body->bytes);
}

}  // namespace selvor::net
