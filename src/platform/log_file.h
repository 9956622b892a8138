#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/background.h"
#include "core/launcher_log.h"
#include "core/result.h"
#include "platform/file.h"

namespace selvor::platform {

// The log's file in the data folder, and the older one it becomes when full.
inline constexpr std::string_view kLogFileName = "launcher.log";
inline constexpr std::string_view kOlderLogFileName = "launcher.log.1";
// The most a log file holds: a line that would take it past this starts a new file, and the full
// one replaces the older one.
inline constexpr std::uint64_t kMaxLogFileBytes = 1024 * 1024;

// The launcher's log file: takes the records of log_line() while it is open and writes them on a
// thread of its own, one line each: the time (utc_time_text), the area, the text, as in
// "2025-05-04T12:00:00.123Z net GET https://host/game.zip: 200, 8.40 s, 52428800 bytes". Control
// characters in a record become spaces and bytes that are not UTF-8 become U+FFFD, so that every
// line is whole; a very long text is cut.
class LogFile final : public LogSink {
 public:
  // Opens kLogFileName in `folder` (made when missing), going on after what an earlier run wrote,
  // and makes log_line() write to it until close(). Fails with the system's message, or with
  // kNoThreadText when no thread is to be had; the launcher then runs without a log.
  static Result<std::unique_ptr<LogFile>> open(const std::filesystem::path& folder);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() override;

  // Stops taking records, writes every record taken before, and closes the file; later calls do
  // nothing. platform::exit_now calls it too, as the process then runs no destructor.
  void close() override;

  void take(LogRecord record) override;

 private:
  LogFile(std::filesystem::path folder, File file, std::uint64_t size);
  void run(std::stop_token stop);
  void write(const std::vector<LogRecord>& records, std::uint64_t dropped);
  bool start_new_file();

  std::filesystem::path folder_;
  // Used by the writing thread alone.
  std::optional<File> file_;
  std::uint64_t size_;

  enum class State {
    taking,  // records are taken and written
    closed,  // records are dropped; the writer has written what it took
  };

  std::mutex mutex_;  // guards what follows
  std::condition_variable_any changed_;
  std::vector<LogRecord> queue_;
  std::uint64_t dropped_ = 0;
  State state_ = State::taking;

  BackgroundThread writer_;  // last: it stops before anything it uses goes
};

}  // namespace selvor::platform
