#include "state/uninstall_game.h"

#include "core/page_events.h"
#include "platform/file_tree.h"
#include "platform/platform.h"
#include "state/install_manifest.h"
#include "state/recorded_removal.h"
#include "state/settings_store.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// Removes the recorded entries of `root`, then the record, then `root` itself when empty, telling
// the page how far it is. Stops at the first failure.
Status remove_recorded_installation(AppContext& context, const fs::path& root) {
  auto recorded = read_install_manifest(root);
  if (!recorded) return recorded.failure();
  // A staging folder that stays keeps the install folder, nothing more. A link planted in its
  // place or inside it goes as a link.
  (void)platform::remove_tree(root / kStagingFolderName);

  if (*recorded) {
    const auto tell_page = [&context](std::size_t removed, std::size_t total) {
      send_uninstall_progress(context, {removed, total});
    };
    if (const auto removed = remove_recorded_entries(root, **recorded, tell_page); !removed) {
      return removed;
    }
    if (Status removed = platform::remove_entry(root / kInstallManifestName); !removed) {
      return removed;
    }
  }
  return remove_folder_if_empty(root);
}

}  // namespace

Status uninstall_game(AppContext& context) {
  const Settings settings = load_settings(context);
  if (settings.install_path &&
      platform::path_exists(platform::path_from_utf8(*settings.install_path))) {
    if (const auto removed =
            remove_recorded_installation(context, platform::path_from_utf8(*settings.install_path));
        !removed) {
      return fail("Deinstallation fehlgeschlagen: ", removed.error());
    }
  }
  // The installation is gone; the player's speed limit is no part of it.
  return save_settings(context,
                       Settings{.download_speed_limit_mbps = settings.download_speed_limit_mbps});
}

}  // namespace selvor
