#pragma once

#include <cstdint>
#include <string>

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// The recorded install folder and how many bytes its files take.
struct InstallSize {
  std::string path;
  std::uint64_t bytes = 0;
};

// Adds up the sizes of the files in the recorded install folder and below, without following
// links (a link, junction or mount point counts as nothing and is not entered). Fails with "Spiel
// nicht installiert" when no folder is recorded or it is gone, and with the system's message when
// it cannot be read.
Result<InstallSize> get_install_size(const AppContext& context);

}  // namespace selvor
