#include "platform/log_file.h"

#include <chrono>
#include <utility>

#include "core/text.h"
#include "platform/platform.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;

// A record's text is cut after this many bytes: an error text quoting a whole server answer must
// not push a week of lines out of the file.
constexpr std::size_t kMaxTextBytes = 2000;
// Records waiting for the writer: far more than the launcher logs in a day, so that a burst never
// loses one. Beyond this (a disk that no longer answers) new ones are counted and dropped rather
// than held in memory.
constexpr std::size_t kMaxQueuedRecords = 100'000;

// `text` as one piece of one line: UTF-8, no control character, at most `max_bytes` bytes (cut
// between two characters, "…" added).
void append_clean(std::string& line, std::string_view text, std::size_t max_bytes) {
  std::string clean = to_valid_utf8(text);
  if (clean.size() > max_bytes) {
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
    clean += "…";
  }
  for (char& byte : clean) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) byte = ' ';
  }
  line += clean;
}

std::string line_of(const LogRecord& record) {
  std::string line = utc_time_text(record.time);
  line += ' ';
  append_clean(line, record.area, 40);
  line += ' ';
  append_clean(line, record.text, kMaxTextBytes);
  line += '\n';
  return line;
}

}  // namespace

Result<std::unique_ptr<LogFile>> LogFile::open(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Error{error_code_text(error)};
  const fs::path path = folder / kLogFileName;
  std::uint64_t size = 0;
  if (path_exists(path)) {
    const auto existing = fs::file_size(path, error);
    if (error) return Error{error_code_text(error)};
    size = existing;
  }
  Result<File> opened = size > 0 ? File::open_for_appending(path, size) : File::create(path);
  if (!opened) return opened.failure();
  std::unique_ptr<LogFile> log(new LogFile(folder, std::move(opened).value(), size));
  if (Status started = log->writer_.start([&log = *log](std::stop_token stop) { log.run(stop); });
      !started) {
    return started.failure();
  }
  set_log_sink(*log);
  return log;
}

LogFile::LogFile(fs::path folder, File file, std::uint64_t size)
    : folder_(std::move(folder)), file_(std::move(file)), size_(size) {}

LogFile::~LogFile() { close(); }

void LogFile::close() {
  remove_log_sink(*this);
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::closed) return;
    state_ = State::closed;
  }
  writer_.stop();
  if (file_) (void)file_->close();
  file_.reset();
}

void LogFile::take(LogRecord record) {
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::closed) return;
    if (queue_.size() >= kMaxQueuedRecords) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(record));
  }
  changed_.notify_one();
}

void LogFile::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, stop, [this] { return !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything taken is written
    std::vector<LogRecord> records = std::move(queue_);
    queue_.clear();
    const std::uint64_t dropped = std::exchange(dropped_, 0);
    lock.unlock();
    write(records, dropped);
    lock.lock();
  }
}

// One write per batch; a line that would take the file past its limit goes to a new file.
void LogFile::write(const std::vector<LogRecord>& records, std::uint64_t dropped) {
  if (!file_ && !start_new_file()) return;  // the last new file could not be made
  std::string pending;
  const auto flush = [this, &pending] {
    if (pending.empty() || !file_) return;
    if (file_->write_all(pending)) size_ += pending.size();
    pending.clear();
  };
  const auto add = [&](const std::string& line) {
    if (size_ + pending.size() + line.size() > kMaxLogFileBytes && size_ + pending.size() > 0) {
      flush();
      if (!start_new_file()) return;
    }
    pending += line;
  };
  if (dropped > 0) {
    add(line_of({std::chrono::system_clock::now(), "log",
                 std::to_string(dropped) + " lines dropped: the log file did not keep up"}));
  }
  for (const LogRecord& record : records) add(line_of(record));
  flush();
}

// The full file becomes the older one, replacing it, and an empty one takes its place. Should the
// older one not be replaceable, the full file is started anew all the same, so that the log never
// grows past its limit.
bool LogFile::start_new_file() {
  if (file_) (void)file_->close();
  file_.reset();
  size_ = 0;
  const fs::path path = folder_ / kLogFileName;
  (void)replace_file(path, folder_ / kOlderLogFileName);
  auto file = File::create(path);
  if (!file) return false;
  file_.emplace(std::move(file).value());
  return true;
}

}  // namespace selvor::platform
