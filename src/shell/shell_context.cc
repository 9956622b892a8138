/*
 * Passes what the commands ask for to the outside: events go to the shared EventDelivery, held by
 * reference and so needed for this object's whole life, and ending the process goes to the
 * platform layer.
 */
#include "shell/shell_context.h"

#include <utility>

#include "platform/platform.h"

namespace selvor::shell {

ShellContext::ShellContext(BuildSettings settings, std::filesystem::path app_data_dir,
                           EventDelivery& events)
    : settings_(std::move(settings)), app_data_dir_(std::move(app_data_dir)), events_(events) {}

void ShellContext::emit(std::string_view event, const Json& payload) {
  events_.publish(event, payload);
}

void ShellContext::end_process(int code) { platform::exit_now(code); }

}  // namespace selvor::shell
