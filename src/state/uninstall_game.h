#pragma once

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// Removes the recorded installation and clears the record. Only what installations wrote into the
// folder goes (see install_record.h): the recorded files (links as links), then the folders that
// became empty, a staging folder left by a killed installation, then the install folder itself
// when it is empty. A folder without a record loses nothing but, when empty, itself. A missing
// folder or no recorded folder is a success. Fails with "Deinstallation fehlgeschlagen: " and the
// system's message (the record then stays), or with the settings store's error when the empty
// record cannot be saved. Runs as a task: "uninstall-progress" events ({removed, total} recorded
// entries) tell the page how far it is. The player's speed limit stays in the settings.
Status uninstall_game(AppContext& context);

}  // namespace selvor
