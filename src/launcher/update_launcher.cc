#include "launcher/update_launcher.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/build_config.h"
#include "core/page_events.h"
#include "core/version_order.h"
#include "launcher/installer_start.h"
#include "launcher/launcher_update_check.h"
#include "net/content_follower.h"
#include "net/download.h"
#include "net/update_server.h"
#include "platform/file_tree.h"
#include "platform/platform.h"
#include "sign/release_check.h"
#include "sign/signature_errors.h"

namespace selvor {
namespace {

constexpr char kInstallerName[] = "SelvorLauncher_Setup.exe";

}  // namespace

std::string launcher_progress_text(std::uint64_t downloaded, std::uint64_t total,
                                   double speed_mbps) {
  std::uint64_t percent = 0;
  if (total > 0) {
    const double exact = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    percent = static_cast<std::uint64_t>(std::trunc(std::min(exact, kMax)));
  }
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.1f", speed_mbps);
  return "Launcher-Update: " + std::to_string(percent) + "%  (" + speed + " MB/s)";
}

namespace {

// Downloads, checks and starts the installer; ends the process once it runs.
Status fetch_check_and_start(AppContext& context, const std::string& url,
                             const std::filesystem::path& installer,
                             const net::TransferOptions& options) {
  send_launcher_update_status(context, "Launcher wird heruntergeladen...");
  // The signature comes first, so that a missing one shows before the installer is fetched, and
  // the installer is checked as its bytes are written.
  auto signature = sign::fetch_release_signature(context.build_settings(), url, options);
  if (!signature) return signature.failure();
  // Only ever forward: a replayed older installer, validly signed in its day, is refused before a
  // byte of it is fetched, and so is this launcher's own version, which would install in a loop.
  const std::string& version = signature->binding.version;
  if (!is_newer_version(version, build::kLauncherVersion)) {
    return fail(sign::kSignatureErrorPrefix, std::string(sign::reason::kNotNewer) + version +
                                                 " (installiert: " + build::kLauncherVersion + ")");
  }
  net::ContentFollower hashing(installer, signature->check);
  const net::DownloadJob job{
      .url = url,
      .target = installer,
      .max_length = net::kMaxInstallerBytes,
      .on_progress =
          [&context](const DownloadProgress& p) {
            send_launcher_update_status(
                context, launcher_progress_text(p.downloaded, p.total, p.speed_mbps));
          },
      .observers = {&hashing},
  };
  if (Status downloaded = net::download_to_file(job, options); !downloaded) return downloaded;

  Status trusted = hashing.finish();
  if (trusted) trusted = signature->check.verify(installer);
  if (!trusted) {
    std::error_code ignored;
    std::filesystem::remove(installer, ignored);
    return trusted;
  }
  send_launcher_update_status(context, "Launcher wird installiert...");

  remember_launcher_update_attempt(context, version);
  Status started = platform::make_owner_executable(installer);
  if (!started) return fail("Installer starten fehlgeschlagen: ", started.error());
  // Checked once more through the handle it is started from, so nothing can swap it meanwhile.
  if (Status ran = start_checked_installer(installer, signature->check); !ran) return ran;
  context.end_process(0);
  return {};  // not reached; the compiler cannot see through the virtual call
}

}  // namespace

Status update_launcher(AppContext& context, const net::TransferOptions& options) {
  // The package manager owns a packaged launcher's files; replacing them would leave its records
  // describing files that are gone. The page then says that the update comes through the package.
  if (build::kUpdatedByPackageManager) return {};
  const std::string url = net::server_url(context.build_settings(), kInstallerName);
  // A folder only this user can enter: in the shared temporary folder another user could swap the
  // installer between download and start.
  const auto folder = platform::make_private_temp_dir();
  if (!folder) return fail("Temp-Datei erstellen fehlgeschlagen: ", folder.error());
  const Status failed =
      fetch_check_and_start(context, url, folder.value() / kInstallerName, options);
  // Whatever failed, nothing of the installer stays behind: a partial one is never continued.
  (void)platform::remove_tree(folder.value());
  return failed;
}

}  // namespace selvor
