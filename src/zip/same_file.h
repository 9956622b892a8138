#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "zip/zip_archive.h"

namespace selvor::zip {

constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

// For every entry, the nearest earlier entry that may write the same file, or kNoEntry. Two names
// count as the same file when a file system could take them as one: ASCII letters in either case,
// trailing dots and spaces of a component dropped (as Windows drops them), and beyond that as
// this system's file system compares names (platform::file_name_key). Folder entries and
// unsafe names write no file and have none.
std::vector<std::size_t> earlier_entries_of_same_file(const ZipArchive& zip);

}  // namespace selvor::zip
