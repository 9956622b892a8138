#include "launcher/launcher_update_check.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/build_config.h"
#include "core/text.h"
#include "core/version_order.h"
#include "net/update_server.h"
#include "platform/platform.h"
#include "sign/version_statement.h"

namespace selvor {
namespace {

std::filesystem::path attempt_file(const AppContext& context) {
  return context.app_data_dir() / "launcher-update-attempt.txt";
}

// The version the previous run tried to install, forgotten as it is read: the attempt after the
// next one may try again, so that a passing failure does not stop updates for good.
std::string take_attempted_version(const AppContext& context) {
  const auto text = platform::read_file(attempt_file(context));
  std::error_code ignored;
  std::filesystem::remove(attempt_file(context), ignored);
  return text ? std::string(trim_unicode_white_space(*text)) : std::string();
}

}  // namespace

Result<net::UpdateInfo> check_launcher_update(const AppContext& context,
                                              const net::TransferOptions& options) {
  auto offered =
      sign::fetch_version_statement(context.build_settings(), net::kLauncherVersionFile,
                                    sign::accepted_statements_file(context.app_data_dir()),
                                    "Launcher-Update-Check fehlgeschlagen: ", options);
  if (!offered) return offered.failure();
  const bool tried_before = take_attempted_version(context) == offered->version;
  const bool newer = is_newer_version(offered->version, build::kLauncherVersion);
  return net::UpdateInfo{newer && !tried_before, build::kLauncherVersion,
                         std::move(offered->version)};
}

void remember_launcher_update_attempt(const AppContext& context, std::string_view version) {
  std::error_code ignored;
  std::filesystem::create_directories(context.app_data_dir(), ignored);
  (void)platform::write_file_atomically(attempt_file(context), version);
}

}  // namespace selvor
