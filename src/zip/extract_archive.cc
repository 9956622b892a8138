#include "zip/extract_archive.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>

#include "core/background.h"
#include "core/failure_texts.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "zip/archive_file.h"
#include "zip/install_tree.h"
#include "zip/safe_path.h"
#include "zip/same_file.h"
#include "zip/zip_archive.h"

namespace selvor::zip {
namespace {

// Each worker's entries pass through its one buffer on their way to their files.
constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

std::filesystem::path join(const std::vector<std::string>& parts) {
  std::filesystem::path path;
  for (const std::string& part : parts) path /= platform::path_from_utf8(part);
  return path;
}

// The game must be runnable after installation, and so must whatever a Unix system marked
// executable (a regular file with any execute bit), or `listed` says is, when given.
bool should_be_executable(const ZipEntry& entry, const std::vector<std::string>& parts,
                          std::optional<bool> listed) {
  if (parts.size() == 1 && parts.front() == platform::game_executable_name()) return true;
  if (listed) return *listed;
  const auto mode = entry.unix_mode();
  if (!mode) return false;
  constexpr std::uint32_t kTypeMask = 0170000;
  constexpr std::uint32_t kRegularFile = 0100000;
  const std::uint32_t type = *mode & kTypeMask;
  return (type == kRegularFile || type == 0) && (*mode & 0111) != 0;
}

// One extraction shared by its workers. Each worker takes the next entry in archive order, reads
// it and writes it; entries are decoded and written side by side. Folders and files are created
// strictly in archive order, though, one entry at a time (its "turn"): so the folders made, the
// record of written paths and every failure to read an entry or create a file come out as they
// would one entry after the other, and nothing after such a failure is created. A file named by
// an earlier entry too is created only once that entry is done, so the last one wins; the record
// names it once, where it was first made.
//
// The first failure in archive order is the one reported. Once an entry has failed, entries after
// it are neither started nor continued; those before it are finished, as they would have been.
class Extraction {
 public:
  Extraction(const ZipArchive& zip, const std::filesystem::path& install_folder,
             const std::vector<bool>* selected, const std::vector<bool>* executable)
      : zip_(zip),
        selected_(selected),
        executable_(executable),
        tree_(install_folder),
        earlier_same_file_(earlier_entries_of_same_file(zip)),
        outcomes_(zip.size()),
        done_(zip.size(), false) {}

  // Extracts entries until none is left; run by every worker.
  void work() {
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= zip_.size() || abandoned(index)) return;
      extract(index, {buffer.get(), kCopyBufferSize});
    }
  }

  // Once every worker has ended: appends what each entry wrote, in archive order, and answers
  // the first failure.
  Status finish(std::vector<std::filesystem::path>* written) {
    if (written != nullptr) {
      // Whoever moves the written files on takes each from where it lies, once.
      std::unordered_set<std::filesystem::path::string_type> files;
      for (Outcome& outcome : outcomes_) {
        std::ranges::move(outcome.folders, std::back_inserter(*written));
        if (outcome.file && files.insert(outcome.file->native()).second) {
          written->push_back(std::move(*outcome.file));
        }
      }
    }
    const std::size_t failed = first_failure_.load();
    if (failed == kNoEntry) return {};
    return *outcomes_[failed].failure;
  }

 private:
  // What one entry did; only the worker that took the entry touches it.
  struct Outcome {
    std::vector<std::filesystem::path> folders;  // those it created
    std::optional<std::filesystem::path> file;   // the file it created or emptied
    std::optional<Error> failure;
  };

  bool abandoned(std::size_t index) const { return index > first_failure_.load(); }

  void extract(std::size_t index, std::span<std::uint8_t> buffer) {
    if (selected_ != nullptr && !(*selected_)[index]) {
      if (take_turn(index)) pass_turn(index);
      mark_done(index);
      return;
    }
    auto reader = zip_.open_entry(index);
    std::optional<platform::File> output;
    if (!take_turn(index)) return;
    const ZipEntry& entry = zip_.entry(index);
    const auto parts = safe_relative_path(entry.name);
    Outcome& outcome = outcomes_[index];
    if (!reader) {
      fail_at(index, fail("ZIP-Eintrag lesen fehlgeschlagen: ", reader.error()));
    } else if (parts && entry.is_folder()) {
      // A folder that cannot be made is no failure.
      (void)tree_.create_folders(*parts, &outcome.folders);
    } else if (parts) {
      auto file = tree_.create_file(*parts, &outcome.folders);
      if (file) {
        outcome.file = join(*parts);
        output = std::move(*file);
      } else {
        fail_at(index, fail(kCreateFileFailed, file.error()));
      }
    }
    pass_turn(index);

    if (output) {
      Status copied = copy(index, *reader, *output, buffer);
      const auto listed =
          executable_ != nullptr ? std::optional<bool>((*executable_)[index]) : std::nullopt;
      if (copied && should_be_executable(entry, *parts, listed)) {
        copied = output->make_owner_executable();
      }
      if (copied) copied = output->close();
      if (!copied) fail_at(index, fail("Datei schreiben fehlgeschlagen: ", copied.error()));
    }
    mark_done(index);
  }

  // Copies the entry's data into its file; stops early, answering success, when an earlier entry
  // fails meanwhile, since then nothing this entry does can be reported.
  Status copy(std::size_t index, EntryReader& reader, platform::File& file,
              std::span<std::uint8_t> buffer) const {
    while (!abandoned(index)) {
      auto count = reader.read(buffer);
      if (!count) return count.failure();
      if (*count == 0) return {};
      if (auto wrote = file.write_all(buffer.first(*count)); !wrote) return wrote.failure();
    }
    return {};
  }

  // Waits until the entries before `index` have been created and an earlier entry of the same
  // file is done; false when an earlier entry failed meanwhile.
  bool take_turn(std::size_t index) {
    const std::size_t earlier = earlier_same_file_[index];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return abandoned(index) || (turn_ == index && (earlier == kNoEntry || done_[earlier]));
    });
    return !abandoned(index);
  }

  void pass_turn(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      turn_ = index + 1;
    }
    changed_.notify_all();
  }

  void mark_done(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      done_[index] = true;
    }
    changed_.notify_all();
  }

  void fail_at(std::size_t index, Error error) {
    outcomes_[index].failure = std::move(error);
    {
      const std::lock_guard lock(mutex_);
      if (index < first_failure_.load()) first_failure_.store(index);
    }
    changed_.notify_all();
  }

  const ZipArchive& zip_;
  const std::vector<bool>* selected_;    // null: every entry
  const std::vector<bool>* executable_;  // null: by the entries' modes
  InstallTree tree_;                     // used only by the entry whose turn it is
  const std::vector<std::size_t> earlier_same_file_;
  std::vector<Outcome> outcomes_;
  std::atomic<std::size_t> next_{0};  // the next entry a worker takes
  std::atomic<std::size_t> first_failure_{kNoEntry};

  std::mutex mutex_;  // guards turn_ and done_, and changes of first_failure_
  std::condition_variable changed_;
  std::size_t turn_ = 0;    // the entry whose folders and file are created next
  std::vector<bool> done_;  // per entry: its file is written, or it has ended otherwise
};

}  // namespace

std::size_t default_worker_count() { return std::max(1U, std::thread::hardware_concurrency()); }

Status extract_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& install_folder,
                       std::vector<std::filesystem::path>* written, std::size_t workers) {
  auto file = ArchiveFile::open(archive);
  if (!file) return fail("ZIP öffnen fehlgeschlagen: ", file.error());
  auto zip = ZipArchive::open(*file);
  if (!zip) return fail("ZIP lesen fehlgeschlagen: ", zip.error());

  return extract_entries(*zip, install_folder, nullptr, written, nullptr, workers);
}

Status extract_entries(const ZipArchive& zip, const std::filesystem::path& install_folder,
                       const std::vector<bool>* selected,
                       std::vector<std::filesystem::path>* written,
                       const std::vector<bool>* executable, std::size_t workers) {
  Extraction extraction(zip, install_folder, selected, executable);
  // No more workers than entries; the calling thread is one.
  const std::size_t count = std::max<std::size_t>(1, std::min(workers, zip.size()));
  // The extraction stops at its own first failure in archive order; the workers end only once no
  // entry is left for them.
  if (Status ran = run_on_workers(count,
                                  [&extraction](std::stop_token) {
                                    extraction.work();
                                    return Status{};
                                  });
      !ran) {
    return ran;
  }
  return extraction.finish(written);
}

}  // namespace selvor::zip
