#pragma once

#include <filesystem>

#include "core/result.h"

namespace selvor::platform {

// Shows `path` (a folder or a file) with what the desktop opens it with: a folder in the file
// manager, a text file in the text editor. Does not wait for it. The path is handed over as one
// argument, never through a command line a shell reads. Fails with a German text when the
// desktop has no way to open it.
Status open_in_desktop(const std::filesystem::path& path);

}  // namespace selvor::platform
