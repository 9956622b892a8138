#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace selvor {

// Values fixed at build time (CMake cache variables), overridable only by the headless driver
// and by tests.
struct BuildSettings {
  std::string download_base_url;   // e.g. "https://updates.example/downloads", no trailing slash
  std::string release_public_key;  // the public key line a release signature is checked against
  // The key the maker moves to next, trusted beside the release key; empty when none.
  std::string release_next_public_key{};
  // How old, in days, the update server's signed version statements may be before the launcher
  // says they are out of date; 0 for no limit (a maker who does not re-sign regularly).
  int release_max_age_days = 0;
};

// The running application as the commands see it. The shell, the headless driver and the tests
// each implement it; the back end never learns which one it talks to.
class AppContext {
 public:
  virtual ~AppContext() = default;

  // The per-user application data folder (not created here), resolved once where the context is
  // built: a program that cannot determine it does not start.
  virtual const std::filesystem::path& app_data_dir() const = 0;

  // Broadcasts one event to the page. Fire-and-forget, callable from any thread; events from one
  // thread arrive in the order sent.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  virtual const BuildSettings& build_settings() const = 0;

  // Ends the whole process at once with `code`, without any orderly shutdown.
  [[noreturn]] virtual void end_process(int code) = 0;
};

}  // namespace selvor
