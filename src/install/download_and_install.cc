#include "install/download_and_install.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/failure_texts.h"
#include "core/page_events.h"
#include "core/version_order.h"
#include "install/delta_install.h"
#include "install/file_list_fetch.h"
#include "install/installed_version.h"
#include "install/partial_archive.h"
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
#include "state/install_record.h"
#include "state/settings_store.h"

namespace selvor {
namespace {

// Continuations of a download that broke off, within one run.
constexpr int kDownloadRetries = 4;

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

// Whether the folder holds an installation whose record knows its files: only then can single
// files be fetched and the others be removed as a full update would. A record that names no more
// than a download an earlier run left is no installation: that download is continued instead.
bool has_recorded_installation(const std::filesystem::path& folder) {
  const auto recorded = read_install_record(folder);
  if (!recorded || !recorded.value()) return false;
  return std::ranges::any_of(*recorded.value(), [](const std::filesystem::path& entry) {
    return entry != kTemporaryArchiveName && entry != kDownloadRecordName;
  });
}

// Updates or repairs the installation in `folder` by single files, through `staging`, when the
// server's list allows it. Whatever goes wrong, a throw included, answers its description: then
// the whole archive follows.
Status update_changed_files(AppContext& context, const std::filesystem::path& folder,
                            const std::filesystem::path& staging, const std::string& url,
                            const FileListFetch& listed, const net::TransferOptions& options) {
  if (!listed.list) return Error{listed.problem};
  try {
    auto fetched = install_changed_files(context, folder, staging, url, *listed.list, options);
    if (!fetched) return fetched.failure();
    return {};
  } catch (const std::exception& error) {
    return Error{error.what()};
  } catch (...) {
    return Error{"unbekannte Ausnahme"};
  }
}

// The release signature of the archive at `url`, which must be one for `version`. Nothing from
// the server is installed, and so later started, unless the maker signed it; a missing signature
// shows before the archive is fetched.
Result<sign::ReleaseSignature> fetch_signature(AppContext& context, const std::string& url,
                                               const std::string& version,
                                               const net::TransferOptions& options) {
  auto signature = sign::fetch_release_signature(context.build_settings(), url, options);
  if (!signature) return signature.failure();
  if (Status bound = signature->require_version(version); !bound) return bound.failure();
  return signature;
}

// Fetches the archive, telling the signature's hash and the unpacking how far it is written. The
// size the signed file list names, when there is one, is the most the archive may have.
Status download_archive(AppContext& context, const std::string& install_path,
                        const std::string& url, const PartialArchive& archive,
                        const std::optional<FileList>& list, net::ContentFollower& hashing,
                        StreamedUnpacking& unpacking, const net::TransferOptions& options) {
  if (Status following = hashing.start(); !following) return following;
  const std::filesystem::path folder = archive.path().parent_path();
  const net::DownloadJob job{
      .url = url,
      .target = archive.path(),
      .max_length = list ? list->archive_length : 0,
      .resume_record = archive.record(),
      .retries = kDownloadRetries,
      .on_progress = [&context](const DownloadProgress& p) { send_download_progress(context, p); },
      .on_retry_wait =
          [&context](int seconds) { send_download_status(context, retry_status_text(seconds)); },
      // The unpacked size is known only from the archive's directory; until the unpacking has
      // read it, the download itself is what must fit.
      .before_writing =
          [&](std::uint64_t remaining, std::uint64_t) {
            Status room = require_free_space(folder, remaining);
            if (!room) return room;
            note_unfinished(context, install_path);
            return room;
          },
      .on_length_known =
          [&](std::uint64_t total) { return unpacking.length_known(url, total, options); },
      .observers = {&hashing, &unpacking},
  };
  return net::download_to_file(job, options);
}

// Whether the downloaded archive is the one the maker signed, asked once it is unpacked into the
// staging folder: the hashes to record its files with, the list's when the list belongs to exactly
// this archive. An archive that fails goes, and the folder is no unfinished installation any more.
Result<ContentHashes> trust_archive(AppContext& context, const PartialArchive& archive,
                                    net::ContentFollower& hashing,
                                    const sign::SignatureCheck& check,
                                    const std::optional<FileList>& list) {
  Status trusted = hashing.finish();
  if (trusted) trusted = check.verify(archive.path());
  if (!trusted) {
    archive.discard();
    note_unfinished(context, std::nullopt);
    return trusted.failure();
  }
  if (list && check.content_hash_hex() == list->archive_hash) return content_hashes_of(*list);
  return ContentHashes{};
}

// The command runs on a task thread of its own, so the installation runs right here. Whatever it
// throws still ends in one answer, with the unpacking's prefix.
Status unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
              const ArchiveTrust& trust, StreamedUnpacking& unpacking) {
  try {
    return install_archive(archive, folder, trust, unpacking.finish());
  } catch (const std::exception& error) {
    return fail(kUnpackFailed, error.what());
  } catch (...) {
    return fail(kUnpackFailed, "unbekannte Ausnahme");
  }
}

// Installs the whole archive of release `version` into `folder`: its signature first, then the
// download, which the signature's hash follows and, for an archive large enough, the unpacking
// into the staging folder; whatever of either is left when the download ends runs after it,
// beside the other. A failure, a kill included, leaves the previous installation as it was and
// keeps the archive and its download record for the retry, which checks it again.
Status install_full_archive(AppContext& context, const std::string& install_path,
                            const std::filesystem::path& folder, const std::string& url,
                            const std::string& version, const std::optional<FileList>& list,
                            const net::TransferOptions& options) {
  const PartialArchive archive(folder);
  auto signature = fetch_signature(context, url, version, options);
  if (!signature) {
    archive.keep_for_retry();
    return signature.failure();
  }
  net::ContentFollower hashing(archive.path(), signature->check);
  StreamedUnpacking unpacking(archive.path(),
                              list ? directory_limits(*list) : zip::DirectoryLimits{});
  if (Status downloaded =
          download_archive(context, install_path, url, archive, list, hashing, unpacking, options);
      !downloaded) {
    archive.keep_for_retry();
    return downloaded;
  }
  const ArchiveTrust trust = [&] {
    return trust_archive(context, archive, hashing, signature->check, list);
  };
  send_download_status(context, "Wird entpackt...");
  // The install record lists the archive and its record from now on, so that a removal takes them
  // along.
  archive.keep_for_retry();
  if (Status installed = unpack(archive.path(), folder, trust, unpacking); !installed) {
    return installed;
  }
  archive.remove();
  return {};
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
  if (error) return fail(kCreateFolderFailed, platform::error_code_text(error));

  // Every file of the release must be signed for the version the server states now, and that
  // version must not be older than the installed one: a server cannot mix releases or roll a
  // player back to an old one with known faults.
  auto offered = offered_game_version(context, folder, options);
  if (!offered) return offered.failure();

  auto staging = begin_staging(folder);
  if (!staging) return staging.failure();
  // The list of the archive's files, where the server has one, lets an update fetch only what
  // changed; a list whose signature fails ends the command as an archive's would.
  auto listed = fetch_file_list(context.build_settings(), *offered, options);
  end_staging(*staging);
  if (!listed) return listed.failure();

  if (has_recorded_installation(folder) && (listed->list || !listed->problem.empty())) {
    staging = begin_staging(folder);
    if (!staging) return staging.failure();
    const Status updated = update_changed_files(context, folder, *staging, url, *listed, options);
    end_staging(*staging);
    if (updated) {
      PartialArchive(folder).remove();  // a full download an earlier run left is not needed
      return record_installation(context, folder, install_path);
    }
    if (net::work_is_cancelled(options)) return updated.failure();
    send_download_status(context, kFallBackStatus);
  }

  if (Status installed =
          install_full_archive(context, install_path, folder, url, *offered, listed->list, options);
      !installed) {
    return installed.failure();
  }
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
