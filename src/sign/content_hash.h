#pragma once

// The hash the signed list of the archive's files gives for each file: BLAKE2b with a 32-byte
// digest and no key, in lower-case hex.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace selvor::sign {

// The hash of the file at `path`, read as a stream. Fails with the system's message.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace selvor::sign
