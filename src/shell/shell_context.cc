#include "shell/shell_context.h"

#include <utility>

#include "core/build_config.h"
#include "platform/platform.h"

namespace selvor::shell {

ShellContext::ShellContext(BuildSettings settings, EventDelivery& events)
    : settings_(std::move(settings)), events_(events) {}

std::optional<std::filesystem::path> ShellContext::app_data_dir() const {
  return platform::app_data_dir(build::kAppIdentifier);
}

void ShellContext::emit(std::string_view event, const Json& payload) {
  events_.publish(event, payload);
}

void ShellContext::end_process(int code) { platform::exit_now(code); }

}  // namespace selvor::shell
