/*
 * Checks an installed game by running the changed-files installation over it with every file read.
 * check_and_repair goes from the installed version through the server's version statement and file
 * list to a staging folder, and a failure at one step keeps the later ones from starting.
 * verify_game wraps it and settles which error text a cancelled check answers with.
 */
#include "install/verify_game.h"

#include <filesystem>
#include <string>

#include "core/page_events.h"
#include "install/delta_install.h"
#include "install/download_and_install.h"
#include "install/file_list_fetch.h"
#include "install/installed_version.h"
#include "install/staged_install.h"
#include "net/update_server.h"
#include "platform/platform.h"
#include "sign/version_statement.h"
#include "state/install_queries.h"

namespace selvor {
namespace {

constexpr char kCheckFailed[] = "Dateiprüfung fehlgeschlagen: ";
constexpr char kCheckImpossible[] = "Dateiprüfung nicht möglich: ";

Result<FileCheckOutcome> check_and_repair(AppContext& context,
                                          const net::TransferOptions& options) {
  const InstallInfo installed = check_game_installed(context);
  if (!installed.installed || !installed.path) return Error{"Spiel nicht installiert"};
  const std::filesystem::path folder = platform::path_from_utf8(*installed.path);
  const std::string version = read_installed_version(folder);

  // The list names the files of the version the server offers now; only when that is the
  // installed one does it say what the installed files must be.
  auto offered = sign::fetch_version_statement(
      context.build_settings(), net::kGameVersionFile,
      sign::accepted_statements_file(context.app_data_dir()), kCheckFailed, options);
  if (!offered) return offered.failure();
  if (offered->version != version) {
    return fail(kCheckImpossible, "Der Server bietet Version " + offered->version +
                                      " an, installiert ist " + version +
                                      " — bitte zuerst aktualisieren");
  }
  auto listed = fetch_file_list(context.build_settings(), version, options);
  if (!listed) return listed.failure();
  // A fetch that succeeded can still carry no list: a non-empty problem gives the reason, an empty
  // one means none is offered.
  if (!listed->list) {
    if (!listed->problem.empty()) return fail(kCheckImpossible, listed->problem);
    return fail(kCheckImpossible, "Der Server bietet keine Dateiliste an");
  }

  send_download_status(context, "Dateien werden geprüft...");
  // Begun only once the list is there, so the returns above have no staging to end.
  auto staging = begin_staging(folder);
  if (!staging) return staging.failure();
  auto repaired = install_changed_files(context, folder, *staging,
                                        net::server_url(context.build_settings(), kArchiveName),
                                        *listed->list, options, FileComparison::read_every_file);
  // Comes before the result is looked at, so that a failed repair ends its staging too.
  end_staging(*staging);
  if (!repaired) return fail(kCheckFailed, repaired.error());
  return FileCheckOutcome{listed->list->files.size(), *repaired};
}

}  // namespace

Result<FileCheckOutcome> verify_game(AppContext& context, const net::TransferOptions& options) {
  auto outcome = check_and_repair(context, options);
  // Asked only after a failure: a check that completed before the cancellation took effect keeps
  // its outcome, while any step's error gives way to the pause text once work is cancelled.
  if (!outcome && net::work_is_cancelled(options)) return Error{kPausedText};
  return outcome;
}

}  // namespace selvor
