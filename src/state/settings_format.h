#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/settings.h"

namespace selvor {

// The settings file's text, byte for byte: lines joined by LF, two-space indent, no final line
// break; "install_path" and "installed_version" always present in that order (`null` for an absent
// field), then "unfinished_install_path" when set and "download_speed_limit_mbps" when not 0.
std::string settings_to_text(const Settings& settings);

// Reads a settings file strictly. nullopt when the text is rejected: not UTF-8, a byte-order mark,
// not one JSON object, "install_path" or "installed_version" twice or with a value other than a
// string or null, or anything but white space after the object. Unknown keys are skipped whatever
// their value, and so is a newer key's value of the wrong kind (a speed limit that is not a
// whole number from 0 to 100000, an unfinished path that is not a string).
std::optional<Settings> settings_from_text(std::string_view text);

}  // namespace selvor
