#pragma once

#include <nlohmann/json.hpp>

namespace selvor {

// Records go to the page with their keys in the order the code writes them (InstallInfo,
// net::UpdateInfo, DownloadProgress), so the ordered variant is used throughout.
using Json = nlohmann::ordered_json;

}  // namespace selvor
