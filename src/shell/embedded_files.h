#pragma once

#include <string_view>

// Files the build writes into the launcher (see cmake/EmbedAssets.cmake).
namespace selvor::shell::embedded {

// bridge.js: the script interface injected into the page.
std::string_view bridge_script();

// bridge_transport_gtk.js or bridge_transport_win32.js: the view's part of the script interface.
std::string_view bridge_transport();

// icons/window-icon.rgba: the GTK window's 16 x 16 icon, 8-bit RGBA, rows top to bottom.
std::string_view window_icon_rgba();

}  // namespace selvor::shell::embedded
