#pragma once

// The newest publication time of each signed version statement the launcher has accepted, kept
// as a small JSON object {"version.txt": 1767225600, ...} in the data folder. A missing or
// unreadable file knows of no statement, so that a damaged file can only let an old statement
// through once more, never block the launcher.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace selvor::sign {

// The newest time accepted for `name`; 0 when none is known.
std::int64_t newest_accepted(const std::filesystem::path& file, std::string_view name);

// Records `published` for `name` unless a newer time is recorded already.
Status remember_accepted(const std::filesystem::path& file, std::string_view name,
                         std::int64_t published);

}  // namespace selvor::sign
