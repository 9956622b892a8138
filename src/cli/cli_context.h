#pragma once

#include <mutex>

#include "core/app_context.h"

namespace selvor {

// The application as the headless driver runs it: folders resolved as the launcher resolves them,
// events printed as JSON lines on standard output.
class CliContext final : public AppContext {
 public:
  explicit CliContext(BuildSettings settings);

  std::optional<std::filesystem::path> app_data_dir() const override;
  void emit(std::string_view event, const Json& payload) override;
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override;

  // Prints one line under the same lock as the events, so lines never interleave.
  void print_line(const std::string& line);

 private:
  BuildSettings settings_;
  std::mutex output_mutex_;
};

}  // namespace selvor
