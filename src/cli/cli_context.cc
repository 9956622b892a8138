/*
 * Writes events and other lines to standard output, with output_mutex_ guarding both the stream
 * and the output_ state. An event line is buffered and marks output as waiting; the flusher thread
 * sends the gathered lines out after a short delay. Any other line flushes at once and clears the
 * mark, so lines keep their order.
 */
#include "cli/cli_context.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace selvor {

CliContext::CliContext(BuildSettings settings, std::filesystem::path app_data_dir)
    : settings_(std::move(settings)), app_data_dir_(std::move(app_data_dir)) {}

CliContext::~CliContext() {
  // The flusher returns on stop without flushing, so the final flush has to come after it.
  flusher_.stop();
  std::fflush(stdout);
}

Status CliContext::start() {
  return flusher_.start([this](std::stop_token stop) { flush_events(stop); });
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
  // Only the first waiting event wakes the flusher; later ones join the same flush.
  if (output_ == Output::flushed) {
    output_ = Output::events_waiting;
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
  output_ = Output::flushed;
}

// The caller must hold output_mutex_, since the text and its newline are separate writes.
void CliContext::write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void CliContext::flush_events(std::stop_token stop) {
  std::unique_lock lock(output_mutex_);
  while (true) {
    output_changed_.wait(lock, stop, [this] { return output_ == Output::events_waiting; });
    // More events gather meanwhile; the lock is free while waiting.
    (void)output_changed_.wait_for(lock, stop, kEventDelay, [] { return false; });
    if (stop.stop_requested()) return;
    // print_line may have flushed during the delay, so the state is checked again.
    if (output_ == Output::events_waiting) std::fflush(stdout);
    output_ = Output::flushed;
  }
}

}  // namespace selvor
