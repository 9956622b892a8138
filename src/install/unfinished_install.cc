/*
 * Turns the install path noted in the settings into a resumable installation with its progress; a
 * missing path, a record that is absent or does not fit the archive's URL, or an unreadable
 * partial file each give nullopt.
 */
#include "install/unfinished_install.h"

#include <algorithm>
#include <system_error>

#include "install/download_and_install.h"
#include "net/partial_download.h"
#include "net/update_server.h"
#include "platform/platform.h"
#include "state/settings_store.h"

namespace selvor {

std::optional<UnfinishedInstall> find_unfinished_install(const AppContext& context) {
  const Settings settings = load_settings(context);
  if (!settings.unfinished_install_path) return std::nullopt;
  const std::filesystem::path folder = platform::path_from_utf8(*settings.unfinished_install_path);
  const auto record = net::load_partial_download(folder / kDownloadRecordName);
  const std::string url = net::server_url(context.build_settings(), kArchiveName);
  if (!record || !net::can_continue(*record, url)) return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(folder / kTemporaryArchiveName, error);
  if (error) return std::nullopt;
  // The smallest length counts: with 500 bytes flushed, 300 in the file and 1000 in all, 300 are
  // reported.
  return UnfinishedInstall{*settings.unfinished_install_path,
                           std::min<std::uint64_t>({record->flushed, size, record->length}),
                           record->length};
}

}  // namespace selvor
