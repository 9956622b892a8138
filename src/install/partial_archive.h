#pragma once

#include <filesystem>

namespace selvor {

// The archive a full installation downloads into the install folder, with the download record that
// lets a later run continue it. The two always go together, so that no record vouches for bytes
// that are gone; both stay after a failure, for the retry, which checks the archive again.
class PartialArchive {
 public:
  explicit PartialArchive(const std::filesystem::path& install_folder);

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& record() const { return record_; }

  // Keeps the archive and its record, where they exist, for a retry, and adds them to the folder's
  // install record, so that a later removal takes them along.
  void keep_for_retry() const;
  // The installation no longer needs them: both go.
  void remove() const;
  // The archive cannot be trusted: both go, and so do their names in the install record, so that
  // nothing of it is kept for a retry.
  void discard() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::filesystem::path record_;
};

}  // namespace selvor
