#include "install/download_and_install.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "commands/page_records.h"
#include "install/installed_version.h"
#include "install/staged_install.h"
#include "net/download.h"
#include "net/update_server.h"
#include "platform/platform.h"
#include "sign/release_check.h"
#include "state/install_manifest.h"
#include "state/settings_store.h"

namespace selvor {
namespace {

constexpr char kArchiveName[] = "SelvorLite_windows.zip";
constexpr char kTemporaryArchiveName[] = "_download_temp.zip";

// Records what an installation wrote, a partial or unpacked-from temporary archive included,
// so that a later removal takes it all along; also after a failure, since the files stay.
void record_written_files(const std::filesystem::path& folder, const std::filesystem::path& archive,
                          std::vector<std::filesystem::path> written) {
  if (platform::path_exists(archive)) written.emplace_back(kTemporaryArchiveName);
  if (!written.empty()) (void)record_installed_files(folder, written);
}

// The command runs on a task thread of its own, so the installation runs right here. Whatever it
// throws still ends in one answer, with the unpacking's prefix.
Status unpack(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  try {
    return install_archive(archive, folder);
  } catch (const std::exception& error) {
    return fail("Entpack-Fehler: ", error.what());
  } catch (...) {
    return fail("Entpack-Fehler: ", "unbekannte Ausnahme");
  }
}

}  // namespace

Result<std::string> download_and_install(AppContext& context, const std::string& install_path) {
  const std::string url = net::server_url(context.build_settings(), kArchiveName);
  const std::filesystem::path folder = platform::path_from_utf8(install_path);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Ordner erstellen fehlgeschlagen: ", platform::error_code_text(error));

  const std::filesystem::path archive = folder / kTemporaryArchiveName;
  const auto downloaded = net::download_to_file(
      url, archive,
      [&context](const net::DownloadProgress& p) { context.emit("download-progress", Json(p)); });
  if (!downloaded) {
    record_written_files(folder, archive, {});
    return downloaded.failure();
  }

  // Nothing from the server is unpacked, and so later started, unless the maker signed it.
  if (const auto trusted = sign::check_release_signature(context.build_settings(), url, archive);
      !trusted) {
    std::filesystem::remove(archive, error);
    return trusted.failure();
  }

  context.emit("download-status", "Wird entpackt...");
  // A failure, a kill included, leaves the previous installation as it was and keeps the verified
  // archive for the retry; the record lists it from now on, so that a removal takes it along.
  record_written_files(folder, archive, {});
  if (const Status installed = unpack(archive, folder); !installed) return installed.failure();

  const std::string version = read_installed_version(folder);
  if (const auto saved = save_settings(context, Settings{install_path, version}); !saved) {
    return saved.failure();
  }
  context.emit("download-complete", version);
  return version;
}

}  // namespace selvor
