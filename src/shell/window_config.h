#pragma once

#include <string_view>

#include "core/build_config.h"

namespace selvor::shell {

// The one window the launcher opens. Sizes are logical pixels; GTK scales them by the monitor's
// scale factor. The window opens centred, neither maximized nor full screen, and can be resized
// (and maximized) down to the minimum.
struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .title = build::kProductName,
    .width = 1100,
    .height = 700,
    .min_width = 800,
    .min_height = 500,
};

}  // namespace selvor::shell
