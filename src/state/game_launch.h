#pragma once

#include "core/app_context.h"
#include "core/result.h"

namespace selvor {

// Starts the game executable (platform::game_executable_name()) from the recorded install folder
// as an independent process: no arguments, the launcher's environment, working folder and
// standard handles. Returns at once; every call starts another game. Fails with
// "Kein Installationspfad gespeichert" or "Spiel starten fehlgeschlagen: " and the system's
// message.
Status launch_game(const AppContext& context);

}  // namespace selvor
