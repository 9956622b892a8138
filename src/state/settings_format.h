#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/settings.h"

namespace selvor {

// The settings file's text, byte for byte: four lines joined by LF, two-space indent, both keys
// always present in their order, `null` for an absent field, no final line break.
std::string settings_to_text(const Settings& settings);

// Reads a settings file strictly. nullopt when the text is rejected: not UTF-8, a byte-order mark,
// not one JSON object, a known key twice or with a value other than a string or null, or anything
// but white space after the object. Unknown keys are skipped whatever their value.
std::optional<Settings> settings_from_text(std::string_view text);

}  // namespace selvor
