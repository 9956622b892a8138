#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "core/app_context.h"
#include "core/background.h"

namespace selvor {

// The application as the headless driver runs it: the data folder resolved at start as the window
// resolves it, events printed as JSON lines on standard output.
//
// A download sends an event for every chunk it receives, some sixty thousand per gigabyte; a
// system call to write each one alone would cost the download more than making the event does.
// Event lines therefore reach standard output at most kEventDelay after they were printed,
// gathered; any other line goes out at once, with every line before it.
class CliContext final : public AppContext {
 public:
  static constexpr std::chrono::milliseconds kEventDelay{10};

  CliContext(BuildSettings settings, std::filesystem::path app_data_dir);
  CliContext(const CliContext&) = delete;
  CliContext& operator=(const CliContext&) = delete;
  ~CliContext() override;

  // Starts gathering event lines; fails with kNoThreadText when no thread is to be had, and the
  // command is then answered with that text.
  Status start();

  const std::filesystem::path& app_data_dir() const override { return app_data_dir_; }
  void emit(std::string_view event, const Json& payload) override;
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override;

  // Prints one line under the same lock as the events, so lines never interleave.
  void print_line(std::string_view line);

 private:
  void write_line(std::string_view line);
  void flush_events(std::stop_token stop);

  enum class Output {
    flushed,         // everything printed is out
    events_waiting,  // event lines wait in the output buffer
  };

  BuildSettings settings_;
  std::filesystem::path app_data_dir_;
  std::mutex output_mutex_;
  std::condition_variable_any output_changed_;
  Output output_ = Output::flushed;
  BackgroundThread flusher_;  // last: it stops before anything it uses goes
};

}  // namespace selvor
