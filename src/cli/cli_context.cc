#include "cli/cli_context.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace selvor {

CliContext::CliContext(BuildSettings settings, std::filesystem::path app_data_dir)
    : settings_(std::move(settings)), app_data_dir_(std::move(app_data_dir)) {
  try {
    flusher_.emplace([this] { flush_events(); });
  } catch (const std::system_error&) {
    // No thread to be had: every line goes out at once.
  }
}

CliContext::~CliContext() {
  if (flusher_) {
    {
      const std::lock_guard lock(output_mutex_);
      stopping_ = true;
    }
    output_changed_.notify_all();
    flusher_->join();
  }
  std::fflush(stdout);
}

void CliContext::emit(std::string_view event, const Json& payload) {
  // {"event": ..., "payload": ...}, put together without copying the payload into a new object.
  std::string line = R"({"event":)";
  line += Json(event).dump();
  line += R"(,"payload":)";
  line += payload.dump();
  line += '}';
  const std::lock_guard lock(output_mutex_);
  write_line(line);
  if (!flusher_) {
    std::fflush(stdout);
  } else if (!unflushed_) {
    unflushed_ = true;
    output_changed_.notify_all();
  }
}

void CliContext::end_process(int code) {
  const std::lock_guard lock(output_mutex_);
  platform::exit_now(code);
}

void CliContext::print_line(std::string_view line) {
  const std::lock_guard lock(output_mutex_);
  write_line(line);
  std::fflush(stdout);
  unflushed_ = false;
}

void CliContext::write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void CliContext::flush_events() {
  std::unique_lock lock(output_mutex_);
  while (true) {
    output_changed_.wait(lock, [this] { return unflushed_ || stopping_; });
    // More events gather meanwhile; the lock is free while waiting.
    output_changed_.wait_for(lock, kEventDelay, [this] { return stopping_; });
    if (stopping_) return;
    if (unflushed_) std::fflush(stdout);
    unflushed_ = false;
  }
}

}  // namespace selvor
