#include "install/download_and_install.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "commands/page_records.h"
#include "install/installed_version.h"
#include "install/space_check.h"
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
// What the partial temporary archive is part of, so that the next run can continue it.
constexpr char kDownloadRecordName[] = "_download_temp.json";
// Continuations of a download that broke off, within one run.
constexpr int kDownloadRetries = 4;

// Adds the temporary archive and its download record, where they exist, to the folder's install
// record, so that a later removal takes them along: they stay after a failure.
void record_download(const std::filesystem::path& folder, const std::filesystem::path& archive) {
  std::vector<std::filesystem::path> written;
  if (platform::path_exists(archive)) written.emplace_back(kTemporaryArchiveName);
  if (platform::path_exists(folder / kDownloadRecordName)) {
    written.emplace_back(kDownloadRecordName);
  }
  if (!written.empty()) (void)record_installed_files(folder, written);
}

// The archive and its record go together, so that no record vouches for bytes that are gone.
void remove_download(const std::filesystem::path& archive) {
  std::error_code ignored;
  std::filesystem::remove(archive, ignored);
  std::filesystem::remove(archive.parent_path() / kDownloadRecordName, ignored);
}

// "Verbindung unterbrochen — neuer Versuch in 4 s..."
std::string retry_status_text(int seconds) {
  return "Verbindung unterbrochen — neuer Versuch in " + std::to_string(seconds) + " s...";
}

// Fetches the archive's signature, then the archive into `archive`, checking it against the
// signature as its bytes are written.
Status download_signed_archive(AppContext& context, const std::string& url,
                               const std::filesystem::path& archive,
                               const net::TransferOptions& options) {
  // Nothing from the server is unpacked, and so later started, unless the maker signed it; a
  // missing signature shows before the archive is fetched.
  auto signature = sign::fetch_release_signature(context.build_settings(), url, options);
  if (!signature) return signature.failure();

  const std::filesystem::path folder = archive.parent_path();
  const net::DownloadJob job{
      .url = url,
      .target = archive,
      .resume_record = folder / kDownloadRecordName,
      .retries = kDownloadRetries,
      .on_progress =
          [&context](const net::DownloadProgress& p) {
            context.emit("download-progress", Json(p));
          },
      .on_retry_wait =
          [&context](int seconds) { context.emit("download-status", retry_status_text(seconds)); },
      // The unpacked size is known only from the archive's directory, once it is here; until
      // then the download itself is what must fit.
      .before_writing =
          [&folder](std::uint64_t remaining) { return require_free_space(folder, remaining); },
      .content = &signature.value(),
  };
  if (Status downloaded = net::download_to_file(job, options); !downloaded) return downloaded;

  if (Status trusted = signature->verify(archive); !trusted) {
    remove_download(archive);
    return trusted;
  }
  return {};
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

Result<std::string> download_and_install(AppContext& context, const std::string& install_path,
                                         const net::TransferOptions& options) {
  const std::string url = net::server_url(context.build_settings(), kArchiveName);
  const std::filesystem::path folder = platform::path_from_utf8(install_path);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Ordner erstellen fehlgeschlagen: ", platform::error_code_text(error));

  const std::filesystem::path archive = folder / kTemporaryArchiveName;
  if (Status downloaded = download_signed_archive(context, url, archive, options); !downloaded) {
    record_download(folder, archive);
    return downloaded.failure();
  }

  context.emit("download-status", "Wird entpackt...");
  // A failure, a kill included, leaves the previous installation as it was and keeps the verified
  // archive and its download record for the retry; the install record lists them from now on, so
  // that a removal takes them along.
  record_download(folder, archive);
  if (const Status installed = unpack(archive, folder); !installed) return installed.failure();
  remove_download(archive);

  const std::string version = read_installed_version(folder);
  if (const auto saved = save_settings(context, Settings{install_path, version}); !saved) {
    return saved.failure();
  }
  context.emit("download-complete", version);
  return version;
}

}  // namespace selvor
