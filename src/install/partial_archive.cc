/*
 * Handles the two files of a download by bare name, since both lie directly in the install folder
 * and the install record takes paths relative to it.
 */
#include "install/partial_archive.h"

#include <system_error>
#include <vector>

#include "install/download_and_install.h"
#include "platform/platform.h"
#include "state/install_record.h"

namespace selvor {

PartialArchive::PartialArchive(const std::filesystem::path& install_folder)
    : folder_(install_folder),
      path_(install_folder / kTemporaryArchiveName),
      record_(install_folder / kDownloadRecordName) {}

void PartialArchive::keep_for_retry() const {
  std::vector<std::filesystem::path> written;
  if (platform::path_exists(path_)) written.emplace_back(kTemporaryArchiveName);
  if (platform::path_exists(record_)) written.emplace_back(kDownloadRecordName);
  if (!written.empty()) (void)record_installed_files(folder_, written);
}

// Unlike discard, this leaves the install record as it is. A missing file is no error, and a
// failure on the archive does not stop the second deletion.
void PartialArchive::remove() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  std::filesystem::remove(record_, ignored);
}

void PartialArchive::discard() const {
  remove();
  (void)forget_installed_files(folder_, {kTemporaryArchiveName, kDownloadRecordName});
}

}  // namespace selvor
