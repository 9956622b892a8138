#pragma once

#include <string>

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// Downloads the game archive into `install_path`, checks its release signature, unpacks it there,
// records what was written and the installed version, tells the page, and answers the version.
Result<std::string> download_and_install(AppContext& context, const std::string& install_path);

}  // namespace selvor
