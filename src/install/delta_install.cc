#include "install/delta_install.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/page_events.h"
#include "install/download_and_install.h"
#include "install/remote_archive.h"
#include "install/space_check.h"
#include "install/staged_install.h"
#include "net/download.h"
#include "net/ranged_fetch.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "sign/content_hash.h"
#include "state/install_manifest.h"
#include "zip/extract_archive.h"
#include "zip/zip_archive.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Requests in flight at once: enough to hide each request's round trip, few enough to be kind to
// the server.
constexpr std::size_t kFetchers = 3;
// Continuations of a range that broke off, as for the whole archive.
constexpr int kRetries = 4;
// Ranges closer than this are fetched as one: the bytes between cost less than another request.
constexpr std::uint64_t kMergeGap = std::uint64_t{16} << 10;
// Merged ranges stop growing here, so that a repair of many files still spreads over the fetchers.
constexpr std::uint64_t kLargestMerge = std::uint64_t{64} << 20;

// What the new version consists of and what of it must be fetched.
struct Plan {
  std::vector<bool> fetch;          // per directory entry
  std::vector<bool> executable;     // per directory entry, as the list says
  std::vector<fs::path> folders;    // the folder entries, to be made in the staging folder
  std::vector<fs::path> installed;  // every file and folder of the new version
  // Per fetched entry: where it goes and the hash the list gives it.
  std::vector<std::pair<fs::path, std::string>> checks;
  std::uint64_t unpacked = 0;  // bytes the fetched entries take once unpacked
};

// Adds `path` and every folder above it to `paths`.
void add_with_parents(const fs::path& path, std::set<fs::path>& paths) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    if (!paths.insert(at).second) break;
  }
}

// Whether the installed `file` has the content `hash`: by the record's stamp when the file's size
// and time are still the recorded ones, else by reading it.
bool holds_content(const fs::path& file, const std::string& name, const ListedFile& listed,
                   const std::map<std::string, FileStamp>& stamps) {
  const auto now = stamp_of(file);
  if (!now || now->size != listed.size) return false;
  const auto recorded = stamps.find(name);
  if (recorded != stamps.end() && recorded->second.size == now->size &&
      recorded->second.modified == now->modified) {
    return recorded->second.hash == listed.hash;
  }
  const auto actual = sign::hash_file(file);
  return actual && actual.value() == listed.hash;
}

// The folder entries the signed list accounts for, each once: those it names, or, in a list
// written before folders were named, the folders above its files.
class ListedFolders {
 public:
  explicit ListedFolders(const FileList& list) : names_(list.folders.has_value()) {
    if (list.folders) {
      named_.insert(list.folders->begin(), list.folders->end());
    } else {
      const auto parents = parent_folders(list);
      parents_.insert(parents.begin(), parents.end());
    }
  }

  // Takes the folder entry `entry` off the folders still to come; false when the list does not
  // hold it (or holds it once, and it comes again).
  bool take(const zip::ZipEntry& entry) {
    if (entry.uncompressed_size != 0) return false;
    if (names_) return named_.erase(entry.name) == 1;
    const auto path = entry_path(entry.name);
    return path && parents_.erase(*path) == 1;
  }

  // Whether every folder the list names has come.
  bool all_taken() const { return named_.empty(); }

 private:
  bool names_;
  std::set<std::string> named_;
  std::set<fs::path> parents_;
};

// Matches the archive's directory against the list and decides what to fetch. Every entry of the
// directory must be one the list holds: a file in its place with its size, or a folder it
// accounts for. Anything else (a folder entry named like an installed file or a player's save,
// say) would let the unsigned directory decide what is moved aside in the install folder.
Result<Plan> make_plan(const zip::ZipArchive& zip, const FileList& list, const fs::path& folder,
                       FileComparison comparison) {
  auto stamps = read_file_stamps(folder);
  if (!stamps) return stamps.failure();
  if (comparison == FileComparison::read_every_file) stamps->clear();
  Plan plan;
  plan.fetch.assign(zip.size(), false);
  plan.executable.assign(zip.size(), false);
  ListedFolders folders(list);
  std::set<fs::path> installed;
  std::size_t listed = 0;
  for (std::size_t index = 0; index < zip.size(); ++index) {
    const zip::ZipEntry& entry = zip.entry(index);
    const auto path = entry_path(entry.name);
    const bool usable = path && !is_reserved(*path, kTemporaryArchiveName);
    if (entry.is_folder()) {
      if (!folders.take(entry)) {
        return Error{"das Archiv enthält einen Ordner, den die Dateiliste nicht nennt (" +
                     entry.name + ")"};
      }
      if (usable) {
        plan.folders.push_back(*path);
        add_with_parents(*path, installed);
      }
      continue;
    }
    if (listed == list.files.size() || list.files[listed].name != entry.name ||
        list.files[listed].size != entry.uncompressed_size) {
      return Error{"das Archiv enthält andere Dateien als die Dateiliste (" + entry.name + ")"};
    }
    const ListedFile& file = list.files[listed++];
    plan.executable[index] = file.executable;
    if (!usable) continue;
    add_with_parents(*path, installed);
    if (!holds_content(folder / *path, path->generic_string(), file, *stamps)) {
      plan.fetch[index] = true;
      plan.checks.emplace_back(*path, file.hash);
      plan.unpacked += entry.uncompressed_size;
    }
  }
  if (listed != list.files.size() || !folders.all_taken()) {
    return Error{"dem Archiv fehlen Einträge der Dateiliste"};
  }
  plan.installed.assign(installed.begin(), installed.end());
  return plan;
}

// The archive's byte ranges that hold the entries to fetch: each entry's local header, data and
// what follows up to the next entry (a data descriptor), and at least as much as the ZIP reader
// reads at once; neighbours merged.
std::vector<net::ByteRange> ranges_to_fetch(const zip::ZipArchive& zip,
                                            const std::vector<bool>& fetch,
                                            std::uint64_t archive_length) {
  std::vector<std::uint64_t> starts{zip.directory_offset()};
  for (std::size_t index = 0; index < zip.size(); ++index) {
    starts.push_back(zip.entry(index).local_header_offset);
  }
  std::ranges::sort(starts);
  std::vector<net::ByteRange> wanted;
  for (std::size_t index = 0; index < zip.size(); ++index) {
    if (!fetch[index]) continue;
    const zip::ZipEntry& entry = zip.entry(index);
    const std::uint64_t start = entry.local_header_offset;
    const auto next = std::ranges::upper_bound(starts, start);
    std::uint64_t end = next == starts.end() ? archive_length : *next;
    end = std::min(std::max(end, start + zip::entry_read_ahead(entry)), archive_length);
    if (end > start) wanted.push_back({start, end - start});
  }
  std::ranges::sort(wanted, {}, &net::ByteRange::offset);
  std::vector<net::ByteRange> merged;
  for (const net::ByteRange& range : wanted) {
    if (!merged.empty()) {
      net::ByteRange& last = merged.back();
      const std::uint64_t end = std::max(last.end(), range.end());
      if (range.offset <= last.end() + kMergeGap && end - last.offset <= kLargestMerge) {
        last.length = end - last.offset;
        continue;
      }
    }
    merged.push_back(range);
  }
  return merged;
}

// Fetches `ranges` of the archive into files of `parts`, a few at a time, reporting progress over
// all of them, and makes them readable through `remote`.
class PartFetch {
 public:
  PartFetch(AppContext& context, RemoteArchive& remote, std::string url,
            std::vector<net::ByteRange> ranges, fs::path parts, const net::TransferOptions& options)
      : context_(context),
        remote_(remote),
        url_(std::move(url)),
        ranges_(std::move(ranges)),
        parts_(std::move(parts)),
        options_(options) {
    for (const net::ByteRange& range : ranges_) total_ += range.length;
  }

  Status run() {
    std::error_code error;
    fs::create_directories(parts_, error);
    if (error) return fail("Ordner erstellen fehlgeschlagen: ", platform::error_code_text(error));
    start_ = Clock::now();
    std::vector<std::thread> helpers;
    for (std::size_t count = 1; count < std::min(kFetchers, ranges_.size()); ++count) {
      try {
        helpers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer fetchers do the same work
      }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure_) return *failure_;
    for (std::size_t index = 0; index < ranges_.size(); ++index) {
      if (Status added = remote_.add_file(ranges_[index], part_path(index)); !added) return added;
    }
    return {};
  }

 private:
  fs::path part_path(std::size_t index) const { return parts_ / std::to_string(index); }

  void work() {
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= ranges_.size() || stopped()) return;
      if (Status fetched = fetch(index); !fetched) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = fetched.failure();
        return;
      }
    }
  }

  Status fetch(std::size_t index) {
    auto file = platform::File::create(part_path(index));
    if (!file) return fail("Temp-Datei erstellen fehlgeschlagen: ", file.error());
    const net::RangeSink sink = [this, &file](std::string_view bytes) -> Status {
      if (stopped()) return Error{"abgebrochen"};
      if (Status wrote = file->write_all(bytes); !wrote) {
        return fail("Schreib-Fehler: ", wrote.error());
      }
      report(bytes.size());
      return {};
    };
    if (Status fetched =
            net::fetch_range(url_, ranges_[index], remote_.size(), sink, options_, kRetries);
        !fetched) {
      return fetched;
    }
    if (Status closed = file->close(); !closed) return fail("Schreib-Fehler: ", closed.error());
    return {};
  }

  // One progress event per piece, in the order the pieces arrive.
  void report(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    downloaded_ += bytes;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double speed = seconds > 0 ? static_cast<double>(downloaded_) / seconds / 1e6 : 0;
    send_download_progress(context_, DownloadProgress{downloaded_, total_, speed});
  }

  bool stopped() {
    const std::lock_guard lock(mutex_);
    return failure_.has_value();
  }

  AppContext& context_;
  RemoteArchive& remote_;
  std::string url_;
  std::vector<net::ByteRange> ranges_;
  fs::path parts_;
  const net::TransferOptions& options_;
  std::uint64_t total_ = 0;
  Clock::time_point start_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;  // guards what follows
  std::uint64_t downloaded_ = 0;
  std::optional<Error> failure_;
};

// "Nur Änderungen: 52.3 MB von 1024.0 MB"
std::string share_text(std::uint64_t fetched, std::uint64_t whole) {
  return "Nur Änderungen: " + megabytes_text(fetched) + " MB von " + megabytes_text(whole) + " MB";
}

// Every fetched file, as unpacked, must have the content the signed list gives it.
Status check_against_list(const fs::path& unpacked, const Plan& plan) {
  for (const auto& [path, hash] : plan.checks) {
    const auto actual = sign::hash_file(unpacked / path);
    if (!actual) return fail("Datei nicht lesbar: ", actual.error());
    if (actual.value() != hash) return Error{path.generic_string() + " passt nicht zur Dateiliste"};
  }
  return {};
}

}  // namespace

Result<std::size_t> install_changed_files(AppContext& context, const fs::path& install_folder,
                                          const fs::path& staging, const std::string& archive_url,
                                          const FileList& list, const net::TransferOptions& options,
                                          FileComparison comparison) {
  RemoteArchive remote(archive_url, list.archive_length, options);
  // The directory is read within the bounds of what the list holds: a directory claiming more
  // entries or bytes is refused before it is fetched.
  auto zip = zip::ZipArchive::open(remote, directory_limits(list));
  if (!zip) return zip.failure();
  auto plan = make_plan(*zip, list, install_folder, comparison);
  if (!plan) return plan.failure();
  const std::vector<net::ByteRange> ranges =
      ranges_to_fetch(*zip, plan->fetch, list.archive_length);
  std::uint64_t to_fetch = 0;
  for (const net::ByteRange& range : ranges) to_fetch += range.length;

  if (ranges.empty()) {
    send_download_status(context, "Alle Dateien aktuell — nichts herunterzuladen");
  } else {
    send_download_status(context, share_text(to_fetch, list.archive_length));
    if (Status room = require_free_space(install_folder, to_fetch + plan->unpacked); !room) {
      return room.failure();
    }
  }

  PartFetch fetch(context, remote, archive_url, ranges, staging / "parts", options);
  if (Status fetched = fetch.run(); !fetched) return fetched.failure();

  const fs::path unpacked = staging / kStagedFilesFolder;
  std::error_code error;
  fs::create_directories(unpacked, error);
  if (error) return fail("Ordner erstellen fehlgeschlagen: ", platform::error_code_text(error));
  std::vector<fs::path> written;
  if (Status extracted =
          zip::extract_entries(*zip, unpacked, &plan->fetch, &written, &plan->executable);
      !extracted) {
    return extracted.failure();
  }
  if (Status checked = check_against_list(unpacked, *plan); !checked) return checked.failure();

  std::set<fs::path> staged(written.begin(), written.end());
  for (const fs::path& folder : plan->folders) {
    // A folder that cannot be made is no failure, as in a full installation.
    fs::create_directories(unpacked / folder, error);
    if (!error) add_with_parents(folder, staged);
  }
  if (Status moved =
          move_in_and_record(install_folder, {staged.begin(), staged.end()}, plan->installed,
                             content_hashes_of(list), kTemporaryArchiveName);
      !moved) {
    return moved.failure();
  }
  return plan->checks.size();
}

}  // namespace selvor
