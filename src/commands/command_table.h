#pragma once

#include <vector>

#include "core/command_router.h"

namespace selvor {

// The launcher's application commands: names, where they run, their arguments and handlers.
std::vector<CommandSpec> launcher_commands();

}  // namespace selvor
