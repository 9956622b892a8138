#pragma once

// Helpers for the installation-state tests: contexts with a chosen data folder, files written in
// one line, and child processes (optionally without root's privileges, since the tests run as root
// and permission bits do not stop root).

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "state/install_queries.h"
#include "state/settings.h"

namespace selvor {

// Lets failed comparisons show the record rather than its bytes.
inline void PrintTo(const Settings& settings, std::ostream* out) {
  *out << "{install_path: " << settings.install_path.value_or("(none)")
       << ", installed_version: " << settings.installed_version.value_or("(none)") << "}";
}

inline void PrintTo(const InstallInfo& info, std::ostream* out) {
  *out << "{installed: " << (info.installed ? "true" : "false")
       << ", path: " << info.path.value_or("(none)")
       << ", version: " << info.version.value_or("(none)") << "}";
}

}  // namespace selvor

namespace selvor::test {

// An application context whose data folder is whatever the test says.
class FolderContext final : public AppContext {
 public:
  explicit FolderContext(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& app_data_dir() const override { return folder_; }
  void emit(std::string_view, const Json&) override {}
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override { std::exit(code); }

 private:
  std::filesystem::path folder_;
  BuildSettings settings_;
};

void write_file(const std::filesystem::path& file, const std::string& content);
std::string read_file(const std::filesystem::path& file);

struct ChildOptions {
  bool unprivileged = false;    // give up root first (no-op when not root)
  bool capture_stderr = false;  // the child's standard error joins the returned output
};

struct ChildOutcome {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string output;  // what `body` returned (and standard error when captured)
};

// Runs `body` in a forked child and returns its exit code and what it returned.
ChildOutcome run_in_child(const std::function<std::string()>& body, ChildOptions options = {});

// Lets the unprivileged child of run_in_child own `path` (when the tests run as root).
void hand_to_unprivileged(const std::filesystem::path& path);

// Makes `folder` unwritable for the unprivileged child: as root it stays root's; otherwise its
// write bits go. Undo with unlock_folder before the folder is cleaned up.
void lock_folder(const std::filesystem::path& folder);
void unlock_folder(const std::filesystem::path& folder);

// Runs `program` with exactly `environment` and returns its standard output.
std::string output_of(const std::filesystem::path& program,
                      const std::vector<std::string>& environment);

// The processes whose parent is this process, zombies included.
std::vector<pid_t> children_of_this_process();

}  // namespace selvor::test
