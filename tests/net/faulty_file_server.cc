/*
 * Answers loopback GET requests from an in-memory table of files and applies the faults a test has
 * set for a path. The setters and the request handlers share that table under one mutex, and one
 * condition variable wakes handlers held by a stall. A request first passes through serve(), which
 * fixes status, headers and byte range; the body then goes out piece by piece, and before each
 * piece before_sending() decides whether to go on, wait or break off. Cuts and stalls may
 * therefore be added while a response is already running.
 */
#include "tests/net/faulty_file_server.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

namespace selvor::test {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// "bytes=<first>-" (what a resuming client sends) or "bytes=<first>-<last>" (one part of a file);
// nothing for any other form.
struct AskedRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

// "bytes=100-199" gives first 100 and last 199, "bytes=100-" leaves last empty. A suffix form such
// as "bytes=-500" fails at the first number and a list such as "bytes=0-1,5-6" at the comma;
// serve() then sends the whole file with 200.
std::optional<AskedRange> asked_range(const std::string& header) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return std::nullopt;
  const char* first = header.data() + kPrefix.size();
  const char* end = header.data() + header.size();
  AskedRange range;
  const auto [dash, error] = std::from_chars(first, end, range.first);
  if (error != std::errc() || dash == end || *dash != '-') return std::nullopt;
  if (dash + 1 == end) return range;
  std::uint64_t last = 0;
  const auto [stop, last_error] = std::from_chars(dash + 1, end, last);
  if (last_error != std::errc() || stop != end || last < range.first) return std::nullopt;
  range.last = last;
  return range;
}

}  // namespace

FaultyFileServer::FaultyFileServer() {
  http_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    serve(request.path, request, response);
  });
  http_.start();
}

FaultyFileServer::~FaultyFileServer() {
  {
    // Set under the mutex, so that a handler between testing the flag and going to sleep cannot
    // miss the wake-up.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
}

void FaultyFileServer::put(const std::string& path, std::string content) {
  const std::lock_guard lock(mutex_);
  // Only content and validators are replaced: cuts, stalls, throttle, counters and ranged_content
  // of an existing entry stay.
  File& file = files_[path];
  file.content = std::move(content);
  ++generation_;
  file.etag = "\"release-" + std::to_string(generation_) + "\"";
  // One distinct date per content, as a file replaced on a host gets a newer time.
  file.last_modified = "Mon, 0" + std::to_string(1 + generation_ % 9) + " Jan 2024 10:00:00 GMT";
}

void FaultyFileServer::damage(const std::string& path, std::uint64_t offset) {
  const std::lock_guard lock(mutex_);
  // at() throws for a path that was never put or an offset past the end. Flipping the same byte
  // twice restores it.
  char& byte = files_.at(path).content.at(offset);
  byte = static_cast<char>(byte ^ 0x5a);
}

void FaultyFileServer::put_ranges(const std::string& path, std::string content) {
  const std::lock_guard lock(mutex_);
  files_.at(path).ranged_content = std::move(content);
}

void FaultyFileServer::stall_ranges(const std::string& path, std::chrono::milliseconds pause) {
  const std::lock_guard lock(mutex_);
  files_.at(path).range_stall = pause;
}

void FaultyFileServer::set_validator(Validator validator) {
  const std::lock_guard lock(mutex_);
  validator_ = validator;
}

void FaultyFileServer::ignore_ranges(bool ignore) {
  const std::lock_guard lock(mutex_);
  ignore_ranges_ = ignore;
}

void FaultyFileServer::cut_at(const std::string& path, std::uint64_t offset) {
  const std::lock_guard lock(mutex_);
  // Creates the entry if need be, and a later put() keeps the cut. Offsets count from the start of
  // the file, also for a range response.
  files_[path].cuts.insert(offset);
}

void FaultyFileServer::stall_at(const std::string& path, std::uint64_t offset,
                                std::chrono::milliseconds pause) {
  const std::lock_guard lock(mutex_);
  files_[path].stalls[offset] = pause;
}

void FaultyFileServer::end_stalls(const std::string& path) {
  {
    const std::lock_guard lock(mutex_);
    File& file = files_[path];
    file.stalls.clear();
    // A counter instead of a flag: a handler waiting since count 0 sees 1 and goes on, while a
    // stall set afterwards starts from 1 and waits again.
    ++file.stalls_ended;
  }
  stopping_changed_.notify_all();
}

void FaultyFileServer::throttle(const std::string& path, std::uint64_t bytes_per_second) {
  const std::lock_guard lock(mutex_);
  files_[path].bytes_per_second = bytes_per_second;
}

std::uint64_t FaultyFileServer::bytes_sent(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  return found == files_.end() ? 0 : found->second.sent;
}

std::vector<std::string> FaultyFileServer::ranges_asked(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  return found == files_.end() ? std::vector<std::string>{} : found->second.ranges;
}

void FaultyFileServer::serve(const std::string& path, const httplib::Request& request,
                             httplib::Response& response) {
  std::unique_lock lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) {
    response.status = 404;
    return;
  }
  File& file = found->second;
  const std::string range = request.get_header_value("Range");
  // Recorded before any stall, so a test can see the request while its answer is still held back.
  file.ranges.push_back(range);
  if (!range.empty() && file.range_stall.count() > 0) {
    stopping_changed_.wait_for(lock, file.range_stall, [this] { return stopping_; });
    if (stopping_) return;
  }
  std::string validator;
  if (validator_ == Validator::kEtag) {
    response.set_header("ETag", file.etag);
    validator = file.etag;
  } else if (validator_ == Validator::kLastModified) {
    response.set_header("Last-Modified", file.last_modified);
    validator = file.last_modified;
  }

  // As a host does: the range when If-Range still names this file, else the whole file.
  std::uint64_t start = 0;
  const std::optional<AskedRange> asked = asked_range(range);
  const std::string if_range = request.get_header_value("If-Range");
  const std::uint64_t size = file.content.size();
  std::uint64_t stop = size;  // one past the last byte sent
  if (!ignore_ranges_ && asked && (if_range.empty() || if_range == validator)) {
    // With 1000 bytes, "bytes=1000-" has nothing left to send and gets 416.
    if (asked->first >= size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    start = asked->first;
    // The header's last byte is inclusive, stop is not. For 1000 bytes, "bytes=900-1999" gives
    // start 900, stop 1000 and "bytes 900-999/1000".
    if (asked->last) stop = std::min(*asked->last + 1, size);
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                             std::to_string(stop - 1) + "/" + std::to_string(size));
  } else {
    response.status = 200;
  }
  // A later put() does not change this response.
  const std::string content =
      response.status == 206 && !file.ranged_content.empty() ? file.ranged_content : file.content;
  const std::uint64_t length = stop - start;
  const std::uint64_t rate = file.bytes_per_second;
  // From here on only the copies are used; the provider runs later and takes the mutex itself.
  lock.unlock();

  // The length is announced by hand: without it the library would cut ranges itself.
  response.set_header("Content-Length", std::to_string(length));
  response.set_content_provider(
      "application/zip",
      [this, path, content, start, length, rate](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= length) return false;
        const std::uint64_t at = start + offset;
        // Called without the mutex held, since before_sending() locks it and it is not recursive.
        if (!before_sending(path, at)) return false;
        std::uint64_t piece = std::min<std::uint64_t>(kPiece, length - offset);
        {
          const std::lock_guard guard(mutex_);
          const File& faults = files_[path];
          // Stop exactly at the next cut or stall, so that it falls on its byte.
          const auto cut = faults.cuts.upper_bound(at);
          // upper_bound skips a fault at `at` itself, which would make the piece empty. With at
          // 65536 and a cut at 100000 the piece shrinks to 34464, and the next call meets the cut.
          if (cut != faults.cuts.end()) piece = std::min(piece, *cut - at);
          const auto stall = faults.stalls.upper_bound(at);
          if (stall != faults.stalls.end()) piece = std::min(piece, stall->first - at);
        }
        if (rate > 0) {
          // About a twentieth of a second's bytes, at least one so that a tiny rate still
          // advances: a rate of 100000 gives pieces of 5000 and sleeps of 50 ms, outside the
          // mutex.
          piece = std::min<std::uint64_t>(piece, std::max<std::uint64_t>(rate / 20, 1));
          std::this_thread::sleep_for(std::chrono::milliseconds(1000) * piece / rate);
        }
        const bool written = sink.write(content.data() + at, piece);
        const std::lock_guard guard(mutex_);
        files_[path].sent += piece;
        return written;
      });
}

bool FaultyFileServer::before_sending(const std::string& path, std::uint64_t offset) {
  std::unique_lock lock(mutex_);
  File& file = files_[path];
  // Erasing uses the cut up, so a retry gets past this byte. A stall at the same offset stays for
  // that next response.
  if (file.cuts.erase(offset) > 0) return false;
  const auto stall = file.stalls.find(offset);
  if (stall == file.stalls.end()) return true;
  const std::chrono::milliseconds pause = stall->second;
  // Removed before the wait, which releases the mutex: end_stalls() may clear the map meanwhile,
  // and another response must not stall here too.
  file.stalls.erase(stall);
  const int ended = file.stalls_ended;
  stopping_changed_.wait_for(lock, pause, [&] { return stopping_ || file.stalls_ended != ended; });
  return !stopping_;
}

}  // namespace selvor::test
