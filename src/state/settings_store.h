#pragma once

#include <filesystem>

#include "core/app_context.h"
#include "core/result.h"
#include "state/settings.h"

namespace selvor {

// The settings file in the per-user data folder, which is created here when missing (failures to
// create it surface in the following read or write).
std::filesystem::path settings_path(const AppContext& context);

// The stored record; the empty record when the file is missing, unreadable or rejected. Never
// fails and reports nothing.
Settings load_settings(const AppContext& context);

// Replaces the whole file with `settings` in one step, so that an interrupted save leaves the old
// record or the new one, never a broken file. Fails with "Einstellungen speichern fehlgeschlagen: "
// and the system's message.
Status save_settings(const AppContext& context, const Settings& settings);

}  // namespace selvor
