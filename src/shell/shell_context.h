#pragma once

#include "core/app_context.h"
#include "shell/event_delivery.h"

namespace selvor::shell {

// The running launcher as the commands see it: the data folder that main() resolved at start,
// events sent to the window's page.
class ShellContext final : public AppContext {
 public:
  ShellContext(BuildSettings settings, std::filesystem::path app_data_dir, EventDelivery& events);

  const std::filesystem::path& app_data_dir() const override { return app_data_dir_; }
  void emit(std::string_view event, const Json& payload) override;
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override;

 private:
  BuildSettings settings_;
  std::filesystem::path app_data_dir_;
  EventDelivery& events_;
};

}  // namespace selvor::shell
