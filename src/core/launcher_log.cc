#include "core/launcher_log.h"

#include <cstdio>
#include <mutex>

namespace selvor {
namespace {

// The sink is only read and changed under the lock, so that removing it waits for the calls that
// are handing it a record.
std::mutex sink_mutex;
LogSink* current_sink = nullptr;

}  // namespace

void log_line(std::string_view area, std::string_view text) {
  const auto now = std::chrono::system_clock::now();
  const std::lock_guard lock(sink_mutex);
  if (current_sink == nullptr) return;
  try {
    current_sink->take(LogRecord{now, std::string(area), std::string(text)});
  } catch (...) {
    // Out of memory for one line: the line is lost, the caller goes on.
  }
}

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss clock{millis - day};
  char text[48];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

void set_log_sink(LogSink& sink) {
  const std::lock_guard lock(sink_mutex);
  current_sink = &sink;
}

void close_log() {
  LogSink* sink = nullptr;
  {
    const std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  // Outside the lock: closing removes the sink, which takes the lock.
  if (sink != nullptr) sink->close();
}

void remove_log_sink(const LogSink& sink) {
  const std::lock_guard lock(sink_mutex);
  if (current_sink == &sink) current_sink = nullptr;
}

}  // namespace selvor
