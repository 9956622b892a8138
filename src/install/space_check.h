#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace selvor {

// `bytes` in decimal megabytes with one decimal, as the page shows sizes: 52300000 -> "52.3".
// Never depends on the process's locale.
std::string megabytes_text(std::uint64_t bytes);

// Fails with "Nicht genug Speicherplatz: <needed> MB benötigt, <free> MB frei" when the file
// system holding `folder` (which exists) has fewer than `needed_bytes` bytes free for the user.
// A file system whose free space cannot be read passes: the writes then report what goes wrong.
Status require_free_space(const std::filesystem::path& folder, std::uint64_t needed_bytes);

}  // namespace selvor
