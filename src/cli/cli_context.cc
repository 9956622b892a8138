#include "cli/cli_context.h"

#include <cstdio>
#include <utility>

#include "platform/platform.h"

namespace selvor {

CliContext::CliContext(BuildSettings settings, std::filesystem::path app_data_dir)
    : settings_(std::move(settings)), app_data_dir_(std::move(app_data_dir)) {}

void CliContext::emit(std::string_view event, const Json& payload) {
  print_line(Json{{"event", event}, {"payload", payload}}.dump());
}

void CliContext::end_process(int code) {
  const std::lock_guard lock(output_mutex_);
  platform::exit_now(code);
}

void CliContext::print_line(const std::string& line) {
  const std::lock_guard lock(output_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace selvor
