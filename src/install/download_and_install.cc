#include "install/download_and_install.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/page_events.h"
#include "core/version_order.h"
#include "install/delta_install.h"
#include "install/file_list_fetch.h"
#include "install/installed_version.h"
#include "install/space_check.h"
#include "install/staged_install.h"
#include "install/streamed_unpacking.h"
#include "net/content_follower.h"
#include "net/download.h"
#include "net/http_get.h"
#include "net/update_server.h"
#include "platform/platform.h"
#include "sign/release_check.h"
#include "sign/signature_errors.h"
#include "sign/version_statement.h"
#include "state/install_manifest.h"
#include "state/settings_store.h"

namespace selvor {
namespace {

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

// An archive that cannot be trusted goes with its record, and so do their names in the install
// record: nothing of it is kept for a retry.
void discard_download(const std::filesystem::path& folder, const std::filesystem::path& archive) {
  remove_download(archive);
  (void)forget_installed_files(folder, {kTemporaryArchiveName, kDownloadRecordName});
}

// "Verbindung unterbrochen — neuer Versuch in 4 s..."
std::string retry_status_text(int seconds) {
  return "Verbindung unterbrochen — neuer Versuch in " + std::to_string(seconds) + " s...";
}

// "Teil-Update nicht möglich — lade das ganze Archiv..."
constexpr char kFallBackStatus[] = "Teil-Update nicht möglich — lade das ganze Archiv...";

// Notes the folder as the installation to continue on a later start (or forgets it), so that an
// archive begun there is offered again after a pause, a failure or a kill. A note that cannot be
// saved only means nothing is offered later.
void note_unfinished(AppContext& context, const std::optional<std::string>& install_path) {
  Settings settings = load_settings(context);
  if (settings.unfinished_install_path == install_path) return;
  settings.unfinished_install_path = install_path;
  (void)save_settings(context, settings);
}

// Fetches the archive into `archive`, telling the signature's hash and the unpacking how far it is
// written. `max_length` is the length the signed file list names, 0 without one.
Status download_archive(AppContext& context, const std::string& install_path,
                        const std::string& url, const std::filesystem::path& archive,
                        std::uint64_t max_length, net::ContentFollower& hashing,
                        StreamedUnpacking& unpacking, const net::TransferOptions& options) {
  const std::filesystem::path folder = archive.parent_path();
  const net::DownloadJob job{
      .url = url,
      .target = archive,
      .max_length = max_length,
      .resume_record = folder / kDownloadRecordName,
      .retries = kDownloadRetries,
      .on_progress = [&context](const DownloadProgress& p) { send_download_progress(context, p); },
      .on_retry_wait =
          [&context](int seconds) { send_download_status(context, retry_status_text(seconds)); },
      // The unpacked size is known only from the archive's directory; until the unpacking has
      // read it, the download itself is what must fit.
      .before_writing =
          [&](std::uint64_t remaining, std::uint64_t total) {
            Status room = require_free_space(folder, remaining);
            if (!room) return room;
            note_unfinished(context, install_path);
            unpacking.begin(url, total, options);
            return room;
          },
      .observers = {&hashing, &unpacking},
  };
  return net::download_to_file(job, options);
}

// The command runs on a task thread of its own, so the installation runs right here. Whatever it
// throws still ends in one answer, with the unpacking's prefix.
Status unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
              const ArchiveTrust& trust, StreamedUnpacking& unpacking) {
  try {
    return install_archive(archive, folder, trust, unpacking.finish());
  } catch (const std::exception& error) {
    return fail("Entpack-Fehler: ", error.what());
  } catch (...) {
    return fail("Entpack-Fehler: ", "unbekannte Ausnahme");
  }
}

// Whether the folder holds an installation whose record knows its files: only then can single
// files be fetched and the others be removed as a full update would. A record that names no more
// than a download an earlier run left is no installation: that download is continued instead.
bool has_recorded_installation(const std::filesystem::path& folder) {
  const auto recorded = read_install_manifest(folder);
  if (!recorded || !recorded.value()) return false;
  return std::ranges::any_of(*recorded.value(), [](const std::filesystem::path& entry) {
    return entry != kTemporaryArchiveName && entry != kDownloadRecordName;
  });
}

// Updates or repairs the installation in `folder` by single files. Whatever goes wrong, a throw
// included, answers its description: then the whole archive follows.
Status try_changed_files(AppContext& context, const std::filesystem::path& folder,
                         const std::filesystem::path& staging, const std::string& url,
                         const FileList& list, const net::TransferOptions& options) {
  try {
    auto fetched = install_changed_files(context, folder, staging, url, list, options);
    if (!fetched) return fetched.failure();
    return {};
  } catch (const std::exception& error) {
    return Error{error.what()};
  } catch (...) {
    return Error{"unbekannte Ausnahme"};
  }
}

// The end of every installation: the version it installed, recorded and announced; nothing is
// unfinished any more.
Result<std::string> record_installation(AppContext& context, const std::filesystem::path& folder,
                                        const std::string& install_path) {
  const std::string version = read_installed_version(folder);
  Settings settings = load_settings(context);
  settings.install_path = install_path;
  settings.installed_version = version;
  settings.unfinished_install_path.reset();
  if (const auto saved = save_settings(context, settings); !saved) return saved.failure();
  send_download_complete(context, version);
  return version;
}

// The version the update server offers, checked as the game's update check checks it, and never
// older than the one installed in `folder`; the same version again is a repair.
Result<std::string> offered_game_version(AppContext& context, const std::filesystem::path& folder,
                                         const net::TransferOptions& options) {
  auto offered =
      sign::fetch_version_statement(context.build_settings(), net::kGameVersionFile,
                                    sign::accepted_statements_file(context.app_data_dir()),
                                    net::kDownloadFailure.request, options);
  if (!offered) return offered.failure();
  if (platform::path_exists(folder / "version.txt")) {
    const std::string installed = read_installed_version(folder);
    if (is_newer_version(installed, offered->version)) {
      return fail(sign::kSignatureErrorPrefix, std::string(sign::reason::kNotNewer) +
                                                   offered->version +
                                                   " (installiert: " + installed + ")");
    }
  }
  return std::move(offered->version);
}

Result<std::string> install_into(AppContext& context, const std::string& install_path,
                                 const net::TransferOptions& options) {
  const std::string url = net::server_url(context.build_settings(), kArchiveName);
  const std::filesystem::path folder = platform::path_from_utf8(install_path);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Ordner erstellen fehlgeschlagen: ", platform::error_code_text(error));

  // Every file of the release must be signed for the version the server states now, and that
  // version must not be older than the installed one: a server cannot mix releases or roll a
  // player back to an old one with known faults.
  auto offered = offered_game_version(context, folder, options);
  if (!offered) return offered.failure();

  const std::filesystem::path archive = folder / kTemporaryArchiveName;
  auto staging = begin_staging(folder);
  if (!staging) return staging.failure();
  // The list of the archive's files, where the server has one, lets an update fetch only what
  // changed; a list whose signature fails ends the command as an archive's would.
  auto listed = fetch_file_list(context.build_settings(), *offered, options);
  end_staging(*staging);
  if (!listed) return listed.failure();
  const std::optional<FileList>& list = listed->list;
  if (has_recorded_installation(folder) && (list || !listed->problem.empty())) {
    staging = begin_staging(folder);
    if (!staging) return staging.failure();
    const Status changed = list ? try_changed_files(context, folder, *staging, url, *list, options)
                                : Status{Error{listed->problem}};
    end_staging(*staging);
    if (changed) {
      remove_download(archive);  // a full download an earlier run left is not needed any more
      return record_installation(context, folder, install_path);
    }
    if (net::work_is_cancelled(options)) return changed.failure();
    send_download_status(context, kFallBackStatus);
  }

  // Nothing from the server is installed, and so later started, unless the maker signed it; a
  // missing signature shows before the archive is fetched.
  auto signature = sign::fetch_release_signature(context.build_settings(), url, options);
  if (signature) {
    if (Status bound = signature->require_version(*offered); !bound) signature = bound.failure();
  }
  if (!signature) {
    record_download(folder, archive);
    return signature.failure();
  }
  // The signature's hash follows the archive's bytes as they are written, and so does the unpacking
  // into the staging folder of an archive large enough; whatever of either is left when the
  // download ends runs after it, beside the other.
  net::ContentFollower hashing(archive, signature->check);
  StreamedUnpacking unpacking(archive, list ? directory_limits(*list) : zip::DirectoryLimits{});
  const std::uint64_t listed_length = list ? list->archive_length : 0;
  if (Status downloaded = download_archive(context, install_path, url, archive, listed_length,
                                           hashing, unpacking, options);
      !downloaded) {
    record_download(folder, archive);
    return downloaded.failure();
  }
  const ArchiveTrust trust = [&]() -> Result<ContentHashes> {
    Status trusted = hashing.finish();
    if (trusted) trusted = signature->check.verify(archive);
    if (!trusted) {
      discard_download(folder, archive);
      note_unfinished(context, std::nullopt);
      return trusted.failure();
    }
    // The list's hashes are recorded only when the list belongs to exactly this archive.
    if (list && signature->check.content_hash_hex() == list->archive_hash)
      return content_hashes_of(*list);
    return ContentHashes{};
  };

  send_download_status(context, "Wird entpackt...");
  // A failure, a kill included, leaves the previous installation as it was and keeps the archive
  // and its download record for the retry, which checks it again; the install record lists them
  // from now on, so that a removal takes them along.
  record_download(folder, archive);
  if (const Status installed = unpack(archive, folder, trust, unpacking); !installed) {
    return installed.failure();
  }
  remove_download(archive);
  return record_installation(context, folder, install_path);
}

}  // namespace

Result<std::string> download_and_install(AppContext& context, const std::string& install_path,
                                         const net::TransferOptions& options) {
  auto installed = install_into(context, install_path, options);
  if (!installed && net::work_is_cancelled(options)) return Error{kPausedText};
  return installed;
}

}  // namespace selvor
