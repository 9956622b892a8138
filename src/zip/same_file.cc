#include "zip/same_file.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/file_names.h"
#include "zip/safe_path.h"

namespace selvor::zip {
namespace {

std::string file_key(const std::vector<std::string>& parts) {
  std::string key;
  for (std::string_view part : parts) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    for (const char c : part) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    key += '/';
  }
  // Where the file system ignores case beyond ASCII too ("Ä" and "ä" on Windows), so does the key.
  return platform::file_name_key(key);
}

}  // namespace

std::vector<std::size_t> earlier_entries_of_same_file(const ZipArchive& zip) {
  std::vector<std::size_t> earlier(zip.size(), kNoEntry);
  // Keyed by the name's hash: two names that only share a hash make an entry wait for nothing,
  // which costs time but never a file, and the map stays small for many entries.
  std::unordered_map<std::size_t, std::size_t> last_of;
  for (std::size_t index = 0; index < zip.size(); ++index) {
    const ZipEntry& entry = zip.entry(index);
    if (entry.is_folder()) continue;
    const auto parts = safe_relative_path(entry.name);
    if (!parts) continue;
    const auto [last, inserted] =
        last_of.try_emplace(std::hash<std::string>{}(file_key(*parts)), index);
    if (!inserted) earlier[index] = std::exchange(last->second, index);
  }
  return earlier;
}

}  // namespace selvor::zip
