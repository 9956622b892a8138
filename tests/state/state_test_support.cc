/*
 * Helpers that let tests handle files and child processes in a line or two. Both child runners
 * follow one pattern: make a pipe, start the process, close the parent's write end, read the
 * output to its end, and only then collect the exit code. run_in_child forks to run a function of
 * the test itself, while output_of spawns a separate program. The ownership and locking helpers
 * prepare paths before an unprivileged child is started.
 */
#include "tests/state/state_test_support.h"

#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace selvor::test {
namespace {

constexpr uid_t kNobody = 65534;

// Returns once every copy of the write end is closed, so a caller must close its own first or it
// would wait forever.
std::string read_all(int fd) {
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(got));
  return output;
}

// Gives -1 for a child ended by a signal as well as for a failed wait, which keeps both apart from
// real exit codes of 0 to 255.
int exit_code_of(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing first brings out write errors still held back by the buffer; a file that could not be
  // opened fails here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, not an error; children_of_this_process
// relies on this for processes that end during its scan.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ChildOutcome run_in_child(const std::function<std::string()>& body, ChildOptions options) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(pipe_fds[0]);
    if (options.capture_stderr) dup2(pipe_fds[1], STDERR_FILENO);
    if (options.unprivileged && geteuid() == 0) {
      // Groups go first, because after setuid the process no longer has the right to change them.
      // Exit code 90 marks a failure here, 91 an exception from body and 92 a failed write.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
    }
    try {
      const std::string output = body();
      if (write(pipe_fds[1], output.data(), output.size()) < 0) _exit(92);
    } catch (...) {
      _exit(91);
    }
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  close(pipe_fds[1]);
  ChildOutcome outcome;
  // Reading comes before waiting: a child whose output fills the pipe blocks in write until
  // someone reads, so waiting first could hang both.
  outcome.output = read_all(pipe_fds[0]);
  close(pipe_fds[0]);
  outcome.exit_code = exit_code_of(pid);
  return outcome;
}

void hand_to_unprivileged(const std::filesystem::path& path) {
  if (geteuid() != 0) return;
  if (lchown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("lchown failed");
}

void lock_folder(const std::filesystem::path& folder) {
  if (geteuid() == 0) return;  // root keeps it; the unprivileged child cannot write there
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
}

void unlock_folder(const std::filesystem::path& folder) {
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

std::string output_of(const std::filesystem::path& program,
                      const std::vector<std::string>& environment) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string program_text = program.string();
  std::vector<char*> argv{program_text.data(), nullptr};
  std::vector<std::string> env_storage(environment);
  std::vector<char*> envp;
  // The pointers lead into env_storage, so it must not change until posix_spawn has returned.
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, program_text.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + program_text);
  }
  std::string output = read_all(pipe_fds[0]);
  close(pipe_fds[0]);
  if (exit_code_of(pid) != 0) throw std::runtime_error(program_text + " failed");
  return output;
}

std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // /proc/PID/stat: "pid (comm) state ppid ...", where comm may hold blanks and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    // Searching from the right finds the end of comm even for "41 (a) b) S 7": what follows is "S
    // 7", so the parent is 7.
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(comm_end + 1));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    if (parent == self) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace selvor::test
