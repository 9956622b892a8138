/*
 * Turns the JSON text of the file list into a FileList and derives from it what an update needs:
 * limits for the archive's directory, install paths and the hashes to record. parse_file_list
 * checks shapes only; fetch_file_list verifies the signature before it hands the text over. Names
 * are kept as they come, and entry_path filters out unsafe ones wherever a path is built.
 */
#include "install/file_list.h"

#include <algorithm>
#include <set>

#include "core/json.h"
#include "platform/platform.h"
#include "zip/safe_path.h"

namespace selvor {
namespace {

// The files' hash is BLAKE2b-256; the archive's is BLAKE2b-512, the hash its signature signs.
constexpr std::size_t kFileHashBytes = 32;
constexpr std::size_t kArchiveHashBytes = 64;
// A central directory entry's fixed header, and room for the extra fields and comment a ZIP tool
// adds to it (Zip64 sizes, times, owners: a few dozen bytes in practice).
constexpr std::uint64_t kDirectoryHeaderBytes = 46;
constexpr std::uint64_t kExtraRoomBytes = 1024;

// Whether `value` is a hash of `bytes` bytes in lower-case hex.
bool is_hash(const Json& value, std::size_t bytes) {
  // get_ref below needs a string, so any other type is turned away first.
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // Two digits per byte: 32 bytes make 64 characters. Upper case is refused because hashes are
  // compared as text, as the archive's is before its list's hashes are recorded.
  return text.size() == 2 * bytes && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// nullptr when the key is missing and also when `object` is no object, so lookups may run on
// unchecked JSON. The pointer reaches into `object` and must not outlive it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<FileList> parse_file_list(std::string_view text) {
  // Malformed text gives a discarded value instead of a throw; it is no object, so it ends below
  // as an unknown format.
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  const Json* format = member(json, "format");
  if (format == nullptr || *format != 1) return Error{"unbekanntes Format der Dateiliste"};
  const Json* hash = member(json, "hash");
  if (hash == nullptr || *hash != "blake2b-256") return Error{"unbekanntes Hashverfahren"};
  const Json* version = member(json, "game_version");
  const Json* archive = member(json, "archive");
  const Json* length = archive ? member(*archive, "length") : nullptr;
  const Json* archive_hash = archive ? member(*archive, "hash") : nullptr;
  const Json* entries = member(json, "entries");
  // Requiring unsigned numbers keeps a negative or fractional length from being converted
  // silently.
  if (version == nullptr || !version->is_string() || length == nullptr ||
      !length->is_number_unsigned() || archive_hash == nullptr ||
      !is_hash(*archive_hash, kArchiveHashBytes) || entries == nullptr || !entries->is_array()) {
    return Error{"Dateiliste unvollständig"};
  }
  FileList list{version->get<std::string>(),
                length->get<std::uint64_t>(),
                archive_hash->get<std::string>(),
                {},
                std::nullopt};
  for (const Json& entry : *entries) {
    const Json* name = member(entry, "name");
    const Json* size = member(entry, "size");
    const Json* content = member(entry, "hash");
    // May be absent, which reads as false; a value that is not a boolean refuses the whole list.
    const Json* executable = member(entry, "executable");
    if (name == nullptr || !name->is_string() || size == nullptr || !size->is_number_unsigned() ||
        content == nullptr || !is_hash(*content, kFileHashBytes) ||
        (executable != nullptr && !executable->is_boolean())) {
      return Error{"Eintrag der Dateiliste unvollständig"};
    }
    list.files.push_back({name->get<std::string>(), size->get<std::uint64_t>(),
                          content->get<std::string>(),
                          executable != nullptr && executable->get<bool>()});
  }
  if (const Json* folders = member(json, "folders")) {
    if (!folders->is_array()) return Error{"Dateiliste unvollständig"};
    // Set before the loop, so that an empty array stays distinct from a missing "folders".
    list.folders.emplace();
    for (const Json& folder : *folders) {
      if (!folder.is_string()) return Error{"Ordner der Dateiliste unvollständig"};
      list.folders->push_back(folder.get<std::string>());
    }
  }
  return list;
}

std::vector<std::filesystem::path> parent_folders(const FileList& list) {
  std::set<std::filesystem::path> parents;
  for (const ListedFile& file : list.files) {
    const auto path = entry_path(file.name);
    if (!path) continue;
    for (auto at = path->parent_path(); !at.empty(); at = at.parent_path()) {
      // A folder already in the set brought its parents along: after "data/maps/a.bin",
      // "data/maps/b.bin" stops at "data/maps".
      if (!parents.insert(at).second) break;
    }
  }
  return {parents.begin(), parents.end()};
}

zip::DirectoryLimits directory_limits(const FileList& list) {
  zip::DirectoryLimits limits{0, 0};
  // A file named "data/a.bin" adds one entry and 46 + 10 + 1024 = 1080 bytes.
  const auto add = [&limits](std::size_t name_bytes) {
    limits.entries += 1;
    limits.bytes += kDirectoryHeaderBytes + name_bytes + kExtraRoomBytes;
  };
  for (const ListedFile& file : list.files) add(file.name.size());
  if (list.folders) {
    for (const std::string& folder : *list.folders) add(folder.size());
  } else {
    // A folder entry's name is its path and a separator.
    for (const auto& folder : parent_folders(list)) add(folder.generic_u8string().size() + 1);
  }
  return limits;
}

std::optional<std::filesystem::path> entry_path(std::string_view name) {
  const auto parts = zip::safe_relative_path(name);
  if (!parts) return std::nullopt;
  std::filesystem::path path;
  for (const std::string& part : *parts) path /= platform::path_from_utf8(part);
  return path;
}

ContentHashes content_hashes_of(const FileList& list) {
  ContentHashes hashes;
  for (const ListedFile& file : list.files) {
    // Keys use forward slashes on every platform; where two names lead to one path, the later hash
    // stays.
    if (const auto path = entry_path(file.name)) hashes[path->generic_string()] = file.hash;
  }
  return hashes;
}

}  // namespace selvor
