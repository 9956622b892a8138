// POSIX side of the platform layer (Linux): XDG folders, process start, errno texts, files.

#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_log.h"
#include "platform/file.h"
#include "platform/held_program.h"
#include "platform/platform.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace selvor::platform {
namespace {

constexpr int kLowestPriority = 19;  // the largest nice value

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A rename is only durable once the folder holding the name is flushed too. Best effort: the new
// content is already in place when this fails.
void flush_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// These two run in the children of start_detached_process, between fork and exec: only
// async-signal-safe calls there.
[[noreturn]] void report_start_failure(int report_fd, int error) {
  ssize_t ignored = write(report_fd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void exec_started_program(char* const* argv, int report_fd) {
  // The calling thread's blocked signals and an ignored SIGPIPE would survive the exec; the new
  // program gets the defaults a freshly started program expects.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);
  // Only the standard handles are handed on; files and sockets the launcher (or a library in it)
  // left inheritable would otherwise stay open in the started program for its whole run.
  close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
  execve(argv[0], argv, environ);
  report_start_failure(report_fd, errno);
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* data_home = non_empty_env("XDG_DATA_HOME");
      data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else if (const char* home = non_empty_env("HOME")) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(app_identifier);
}

std::string documents_or_home_dir() {
  const char* base = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (base == nullptr || *base == '\0') base = non_empty_env("HOME");
  if (base == nullptr) return ".";
  // Folder names are bytes here; the page only takes UTF-8 text.
  gchar* text = g_utf8_make_valid(base, -1);
  std::string result(text);
  g_free(text);
  return result;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));  // a path is bytes here
}

char path_separator() { return '/'; }

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') joined += path_separator();
  joined += name;
  return joined;
}

bool is_local_absolute_path(std::string_view text) {
  return text.starts_with('/') && text.find('\0') == std::string_view::npos;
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

bool path_exists(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // Same folder as the target, so that the rename never crosses file systems. The name is
  // unique, so two writers never share a temporary file; the new file is private to the user.
  std::string temporary = target.native() + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Error{last_os_error_text()};
  File file = File::adopt(fd);
  Status written = file.write_all(bytes);
  if (written) written = file.sync();
  if (written) written = file.close();
  if (written && rename(temporary.c_str(), target.c_str()) != 0) {
    written = Error{last_os_error_text()};
  }
  if (!written) {
    unlink(temporary.c_str());
    return written;
  }
  flush_folder_of(target);
  return {};
}

Status start_detached_process(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  // Everything the children use is prepared before forking: the launcher has threads, so between
  // fork and exec only async-signal-safe calls are allowed.
  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program.native());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) {
    if (holds_nul(arg)) return Error{os_error_text(EINVAL)};
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  // The program runs as a grandchild whose parent ends at once, so init (or the nearest
  // subreaper) adopts and reaps it: no zombie here, nothing to wait for, and it outlives the
  // launcher. A failed exec sends its errno through a pipe that a successful exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Error{last_os_error_text()};
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return Error{os_error_text(error)};
  }
  if (middle == 0) {
    close(report[0]);
    const pid_t program_pid = fork();
    if (program_pid < 0) report_start_failure(report[1], errno);
    if (program_pid > 0) _exit(0);
    exec_started_program(argv.data(), report[1]);
  }

  close(report[1]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  size_t received = 0;
  while (received < sizeof child_error) {
    const ssize_t got = read(report[0], reinterpret_cast<char*>(&child_error) + received,
                             sizeof child_error - received);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received += static_cast<size_t>(got);
  }
  close(report[0]);
  if (received == sizeof child_error) return Error{os_error_text(child_error)};
  return {};
}

Result<std::filesystem::path> make_private_temp_dir() {
  std::string base = "/tmp";
  if (const char* tmp = non_empty_env("TMPDIR")) base = tmp;
  std::string pattern = join_path(base, "selvor-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return Error{last_os_error_text()};
  return std::filesystem::path(pattern);
}

Result<HeldProgram> HeldProgram::open(const std::filesystem::path& program) {
  auto file = File::open_for_reading(program);
  if (!file) return file.failure();
  return HeldProgram(std::move(*file), program);
}

Status HeldProgram::start_detached(const std::vector<std::string>& args) {
  Status started = start_detached_process(path_, args);
  (void)file_.close();
  return started;
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0) return Error{last_os_error_text()};
  return {};
}

void lower_thread_priority() {
  // Linux keeps a nice value per thread; the process's other threads keep theirs.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
}

void exit_now(int code) {
  close_log();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace selvor::platform
