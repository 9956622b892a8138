#pragma once

#include <filesystem>
#include <string>

namespace selvor {

// The version an installation carries: its "version.txt" trimmed of white space, or "0.1.0" when
// the file is missing, unreadable or not UTF-8.
std::string read_installed_version(const std::filesystem::path& install_folder);

}  // namespace selvor
