#include "state/settings_store.h"

#include <system_error>

#include "platform/platform.h"
#include "state/settings_format.h"

namespace selvor {

std::filesystem::path settings_path(const AppContext& context) {
  const std::filesystem::path& folder = context.app_data_dir();
  // Made afresh for every load and save, so a folder deleted while the launcher runs comes back.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder / "settings.json";
}

Settings load_settings(const AppContext& context) {
  auto text = platform::read_file(settings_path(context));
  if (!text) return {};
  return settings_from_text(*text).value_or(Settings{});
}

Status save_settings(const AppContext& context, const Settings& settings) {
  const auto written =
      platform::write_file_atomically(settings_path(context), settings_to_text(settings));
  if (!written) return fail("Einstellungen speichern fehlgeschlagen: ", written.error());
  return {};
}

}  // namespace selvor
