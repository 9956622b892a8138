#pragma once

#include "core/app_context.h"
#include "core/build_config.h"

namespace selvor {

// The build settings as this build was configured; the window and the headless driver start from
// them.
inline BuildSettings built_in_settings() {
  return BuildSettings{build::kDownloadBaseUrl, build::kReleasePublicKey,
                       build::kReleaseNextPublicKey, build::kReleaseMaxAgeDays};
}

}  // namespace selvor
