#include "state/install_manifest.h"

#include <set>
#include <string>
#include <system_error>

#include "core/json.h"
#include "platform/platform.h"

namespace selvor {
namespace {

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
      name.find('\0') != std::string::npos || name == kInstallManifestName) {
    return std::nullopt;
  }
  return name;
}

// Writes `names` as the whole record, in one step.
Status write_record(const std::filesystem::path& install_folder,
                    const std::set<std::string>& names) {
  Json list = Json::array();
  for (const auto& name : names) list.push_back(name);
  // A name that is not UTF-8 is kept with U+FFFD in place of its bad bytes; it then matches no file
  // and is left in place by a removal rather than taking something else along.
  const std::string text = list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return platform::write_file_atomically(install_folder / kInstallManifestName, text);
}

void add_recordable(const std::vector<std::filesystem::path>& relative_paths,
                    std::set<std::string>& names) {
  for (const auto& path : relative_paths) {
    if (auto name = recordable_name(path)) names.insert(std::move(*name));
  }
}

}  // namespace

Status record_installed_files(const std::filesystem::path& install_folder,
                              const std::vector<std::filesystem::path>& relative_paths) {
  auto recorded = read_install_manifest(install_folder);
  if (!recorded) return recorded.failure();
  std::set<std::string> names;
  if (*recorded) {
    for (const auto& entry : **recorded) names.insert(entry.generic_string());
  }
  add_recordable(relative_paths, names);
  return write_record(install_folder, names);
}

Status replace_installed_files(const std::filesystem::path& install_folder,
                               const std::vector<std::filesystem::path>& relative_paths) {
  std::set<std::string> names;
  add_recordable(relative_paths, names);
  return write_record(install_folder, names);
}

Result<RecordedEntries> read_install_manifest(const std::filesystem::path& install_folder) {
  const std::filesystem::path file = install_folder / kInstallManifestName;
  std::error_code error;
  // Only a plain file is a record; a link in its place is not followed.
  const auto status = std::filesystem::symlink_status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return RecordedEntries{};
  if (error) return Error{platform::error_code_text(error)};
  if (status.type() != std::filesystem::file_type::regular) return RecordedEntries{};

  auto text = platform::read_file(file);
  if (!text) return text.failure();
  const Json list = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return RecordedEntries{};
  std::set<std::string> names;
  for (const auto& entry : list) {
    if (!entry.is_string()) continue;
    if (auto name = recordable_name(platform::path_from_utf8(entry.get<std::string>()))) {
      names.insert(std::move(*name));
    }
  }
  std::vector<std::filesystem::path> entries;
  for (const auto& name : names) entries.push_back(platform::path_from_utf8(name));
  return RecordedEntries(std::move(entries));
}

}  // namespace selvor
