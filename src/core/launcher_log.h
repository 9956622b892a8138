#pragma once

// The launcher's log for support: what the launcher did, one line per event, written by whoever
// opened a log (platform/log_file.h) on a thread of its own. Any layer may write to it.

#include <chrono>
#include <string>
#include <string_view>

namespace selvor {

// One event for the log: when it happened, which part of the launcher it concerns ("command",
// "net", "sign", "install", ...) and what happened.
struct LogRecord {
  std::chrono::system_clock::time_point time;
  std::string area;
  std::string text;
};

// Where log_line() hands its records while a log is open. take() runs on the caller's thread and
// must never wait for the disk.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void take(LogRecord record) = 0;
  // Stops taking records and writes out every record taken.
  virtual void close() = 0;
};

// Adds one event to the log, stamped with the current time. Callable from any thread, never waits
// for the disk and never fails; does nothing while no log is open (tests, tools). `text` must hold
// no secret (no query string, no key) and nothing of the player's files but names and counts.
void log_line(std::string_view area, std::string_view text);

// `time` as the log writes it, in UTC to the millisecond: "2025-05-04T12:00:01.250Z".
std::string utc_time_text(std::chrono::system_clock::time_point time);

// Sends every record to `sink` from now on.
void set_log_sink(LogSink& sink);

// Closes the sink that takes the records, if any: for the end of the process, which runs no
// destructor (platform::exit_now).
void close_log();

// Stops sending records to `sink`, if it is the one that takes them. Returns only once no
// log_line() call is handing it a record any more, so that it may go.
void remove_log_sink(const LogSink& sink);

}  // namespace selvor
