#pragma once

#include <string_view>

// Files the build writes into the launcher (see cmake/EmbedAssets.cmake).
namespace selvor::shell::embedded {

// bridge.js: the script interface injected into the page.
std::string_view bridge_script();

// icons/window-icon.rgba: the 16 x 16 window icon, 8-bit RGBA, rows top to bottom.
std::string_view window_icon_rgba();

}  // namespace selvor::shell::embedded
