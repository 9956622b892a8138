#include "state/game_launch.h"

#include "platform/platform.h"
#include "state/settings_store.h"

namespace selvor {

Status launch_game(const AppContext& context) {
  const Settings settings = load_settings(context);
  if (!settings.install_path) return Error{"Kein Installationspfad gespeichert"};
  // No check beforehand: the start itself says best why the game cannot run.
  const std::filesystem::path program = platform::path_from_utf8(
      platform::join_path(*settings.install_path, platform::game_executable_name()));
  if (const auto started = platform::start_detached_process(program, {}); !started) {
    return fail("Spiel starten fehlgeschlagen: ", started.error());
  }
  return {};
}

}  // namespace selvor
