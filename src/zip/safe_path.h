#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvor::zip {

// The folders and file name that an entry name leads to below the install folder, or nullopt when
// the name is unsafe and the entry must be skipped: it holds a NUL, it is absolute (it starts with
// a separator or a drive prefix such as "C:"), a ".." climbs above the start, or one of its
// components is a name this system's file system takes for something else
// (platform::is_refused_file_name: on Windows a device such as "nul.txt", an alternate data
// stream, a trailing dot, a short-name alias; never on Linux). Both "/" and "\"
// separate components, so one archive lays out the same tree everywhere. A safe name is taken as
// it is: its inner "." and ".." are resolved here component by component, the way the name reads.
std::optional<std::vector<std::string>> safe_relative_path(std::string_view name);

}  // namespace selvor::zip
