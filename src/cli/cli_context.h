#pragma once

#include <mutex>

#include "core/app_context.h"

namespace selvor {

// The application as the headless driver runs it: the data folder resolved at start as the window
// resolves it, events printed as JSON lines on standard output.
class CliContext final : public AppContext {
 public:
  CliContext(BuildSettings settings, std::filesystem::path app_data_dir);

  const std::filesystem::path& app_data_dir() const override { return app_data_dir_; }
  void emit(std::string_view event, const Json& payload) override;
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override;

  // Prints one line under the same lock as the events, so lines never interleave.
  void print_line(const std::string& line);

 private:
  BuildSettings settings_;
  std::filesystem::path app_data_dir_;
  std::mutex output_mutex_;
};

}  // namespace selvor
