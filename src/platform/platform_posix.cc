// POSIX side of the platform layer (Linux): XDG folders, posix_spawn, errno texts.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "platform/platform.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace selvor::platform {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier) {
  std::filesystem::path base;
  if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else if (const char* home = non_empty_env("HOME")) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(app_identifier);
}

std::string documents_or_home_dir() {
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) return documents;
  if (const char* home = non_empty_env("HOME")) return home;
  return ".";
}

char path_separator() { return '/'; }

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  const bool bare_drive = folder.size() == 2 && folder[1] == ':' && std::isalpha(static_cast<unsigned char>(folder[0]));
  if (!folder.empty() && !bare_drive && folder.back() != '/' && folder.back() != '\\') {
    joined += path_separator();
  }
  joined += name;
  return joined;
}

std::string_view game_executable_name() { return "SelvorLite.x86_64"; }

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os_error_text(code.value());
  }
  return code.message();
}

Status start_detached_process(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Not yet reaped: the state module completes this (no zombie may be left behind).
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv_storage.front().c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{os_error_text(rc)};
  return {};
}

Result<std::filesystem::path> make_private_temp_dir() {
  std::string base = "/tmp";
  if (const char* tmp = non_empty_env("TMPDIR")) base = tmp;
  std::string pattern = join_path(base, "selvor-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return Error{last_os_error_text()};
  return std::filesystem::path(pattern);
}

Status make_owner_executable(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return Error{last_os_error_text()};
  if (chmod(file.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) return Error{last_os_error_text()};
  return {};
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0) return Error{last_os_error_text()};
  return {};
}

void exit_now(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace selvor::platform
