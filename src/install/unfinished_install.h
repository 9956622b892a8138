#pragma once

#include <optional>

#include "core/app_context.h"
#include "state/install_queries.h"

namespace selvor {

// The installation the settings note as begun and not finished, when its folder still holds a
// partial archive with the record that lets it be continued; how far it got is the record's.
std::optional<UnfinishedInstall> find_unfinished_install(const AppContext& context);

}  // namespace selvor
