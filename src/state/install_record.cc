#include "state/install_record.h"

#include <chrono>
#include <string>
#include <system_error>

#include "core/json.h"
#include "platform/file_names.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace selvor {
namespace {

// Recorded names, each with what is known of the file's content. A name is recorded as a plain
// string, or, with a stamp, as {"name", "size", "modified", "blake2b"}. Names are told apart as
// the file system tells them: on Windows "Data.pak" and "data.pak" are one file and one entry.
using Record = std::map<std::string, std::optional<FileStamp>, platform::FileNameLess>;

bool is_record_name(const std::string& name) {
  return platform::file_name_key(name) == platform::file_name_key(kInstallRecordName);
}

// The form an entry is recorded in: "/"-separated, normalised, no trailing separator. nullopt for
// names that are empty, absolute, climb out of the folder, hold a NUL (which would cut the name
// short at the system call) or name the record itself.
std::optional<std::string> recordable_name(const std::filesystem::path& relative) {
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
    return std::nullopt;
  }
  std::string name = relative.lexically_normal().generic_string();
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name.empty() || name == "." || name == ".." || name.starts_with("../") ||
      name.find('\0') != std::string::npos || is_record_name(name)) {
    return std::nullopt;
  }
  return name;
}

Json record_entry(const std::string& name, const std::optional<FileStamp>& stamp) {
  if (!stamp) return name;
  return Json{{"name", name},
              {"size", stamp->size},
              {"modified", stamp->modified},
              {"blake2b", stamp->hash}};
}

// Reads one recorded entry of either form; nothing for an entry of neither.
std::optional<std::pair<std::string, std::optional<FileStamp>>> parse_entry(const Json& entry) {
  const Json* name = &entry;
  std::optional<FileStamp> stamp;
  if (entry.is_object()) {
    const auto found = entry.find("name");
    if (found == entry.end()) return std::nullopt;
    name = &*found;
    const auto size = entry.find("size");
    const auto modified = entry.find("modified");
    const auto hash = entry.find("blake2b");
    if (size != entry.end() && size->is_number_unsigned() && modified != entry.end() &&
        modified->is_number_integer() && hash != entry.end() && hash->is_string()) {
      stamp = FileStamp{size->get<std::uint64_t>(), modified->get<std::int64_t>(),
                        hash->get<std::string>()};
    }
  }
  if (!name->is_string()) return std::nullopt;
  auto recordable = recordable_name(platform::path_from_utf8(name->get<std::string>()));
  if (!recordable) return std::nullopt;
  return std::pair{std::move(*recordable), std::move(stamp)};
}

// Writes `record` whole, in one step.
Status write_record(const std::filesystem::path& install_folder, const Record& record) {
  Json list = Json::array();
  for (const auto& [name, stamp] : record) list.push_back(record_entry(name, stamp));
  // A name that is not UTF-8 is kept with U+FFFD in place of its bad bytes; it then matches no file
  // and is left in place by a removal rather than taking something else along.
  const std::string text = list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return platform::write_file_atomically(install_folder / kInstallRecordName, text);
}

// The folder's record; nullopt when it holds none that is usable.
Result<std::optional<Record>> read_record(const std::filesystem::path& install_folder) {
  const std::filesystem::path file = install_folder / kInstallRecordName;
  // Only a plain file is a record; a link in its place is not followed.
  auto kind = platform::entry_kind(file);
  if (!kind) return kind.failure();
  if (*kind != platform::EntryKind::file) return std::optional<Record>{};

  auto text = platform::read_file(file);
  if (!text) return text.failure();
  const Json list = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return std::optional<Record>{};
  Record record;
  for (const auto& entry : list) {
    if (auto parsed = parse_entry(entry)) record.insert_or_assign(parsed->first, parsed->second);
  }
  return std::optional<Record>(std::move(record));
}

// Adds `relative_paths` to `record` without a stamp, keeping the stamps it has.
void add_recordable(const std::vector<std::filesystem::path>& relative_paths, Record& record) {
  for (const auto& path : relative_paths) {
    if (auto name = recordable_name(path)) record.try_emplace(std::move(*name));
  }
}

}  // namespace

Status record_installed_files(const std::filesystem::path& install_folder,
                              const std::vector<std::filesystem::path>& relative_paths) {
  auto recorded = read_record(install_folder);
  if (!recorded) return recorded.failure();
  Record record = recorded->value_or(Record{});
  add_recordable(relative_paths, record);
  return write_record(install_folder, record);
}

Status forget_installed_files(const std::filesystem::path& install_folder,
                              const std::vector<std::filesystem::path>& relative_paths) {
  auto recorded = read_record(install_folder);
  if (!recorded) return recorded.failure();
  if (!recorded->has_value()) return {};
  Record& record = **recorded;
  for (const auto& path : relative_paths) {
    if (auto name = recordable_name(path)) record.erase(*name);
  }
  if (!record.empty()) return write_record(install_folder, record);
  return platform::remove_entry(install_folder / kInstallRecordName);
}

Status replace_installed_files(const std::filesystem::path& install_folder,
                               const std::vector<std::filesystem::path>& relative_paths,
                               const ContentHashes& content_hashes) {
  Record record;
  add_recordable(relative_paths, record);
  for (auto& [name, stamp] : record) {
    const auto hash = content_hashes.find(name);
    if (hash == content_hashes.end()) continue;
    stamp = stamp_of(install_folder / platform::path_from_utf8(name));
    if (stamp) stamp->hash = hash->second;
  }
  return write_record(install_folder, record);
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  auto kind = platform::entry_kind(file);
  if (!kind || *kind != platform::EntryKind::file) return std::nullopt;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return FileStamp{
      size,
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count(),
      {}};
}

Result<RecordedEntries> read_install_record(const std::filesystem::path& install_folder) {
  auto recorded = read_record(install_folder);
  if (!recorded) return recorded.failure();
  if (!recorded->has_value()) return RecordedEntries{};
  std::vector<std::filesystem::path> entries;
  for (const auto& [name, stamp] : **recorded) entries.push_back(platform::path_from_utf8(name));
  return RecordedEntries(std::move(entries));
}

Result<std::map<std::string, FileStamp>> read_file_stamps(
    const std::filesystem::path& install_folder) {
  auto recorded = read_record(install_folder);
  if (!recorded) return recorded.failure();
  std::map<std::string, FileStamp> stamps;
  if (recorded->has_value()) {
    for (const auto& [name, stamp] : **recorded) {
      if (stamp) stamps.emplace(name, *stamp);
    }
  }
  return stamps;
}

}  // namespace selvor
