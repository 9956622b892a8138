/*
 * Drives the real minisign command line tool and the project's own signing script through a shell,
 * so that tests get genuine keys and signatures. Constructing a key runs the generator once and
 * keeps the public key line. Signing runs a tool, which writes a signature file, and hands back
 * that file's text. A tool that exits with anything but 0 becomes an exception carrying its
 * captured output.
 */
#include "tests/sign/signing_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace selvor::test {

// The parentheses run the command in a subshell, so the redirection covers all parts of a compound
// command, not just its last one.
int run_shell(const std::string& command, std::string* output) {
  const std::string redirected = "(" + command + ") 2>&1";
  FILE* pipe = popen(redirected.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string captured;
  char buffer[4096];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
    captured.append(buffer, count);
  }
  const int status = pclose(pipe);
  if (output != nullptr) *output = captured;
  // A shell ended by a signal has no exit code and gives -1, which callers comparing with 0 treat
  // as a failure too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The header declares folder_ before both paths, so it exists by the time they are built from it.
SigningKey::SigningKey()
    : secret_key_file_(folder_.path() / "release.key"),
      public_key_file_(folder_.path() / "release.pub") {
  std::string output;
  if (run_shell("minisign -G -W -s " + shell_quoted(secret_key_file_.string()) + " -p " +
                    shell_quoted(public_key_file_.string()),
                &output) != 0) {
    throw std::runtime_error("minisign -G failed: " + output);
  }
  const std::string text = read_file(public_key_file_);
  // The key is on the second line, after the comment line. If the last newline is missing, substr
  // stops at the end of the text.
  const std::size_t line_start = text.find('\n') + 1;
  public_key_line_ = text.substr(line_start, text.find('\n', line_start) - line_start);
}

std::string SigningKey::sign(const std::filesystem::path& file, Form form) const {
  // Successive calls overwrite this one file, which is why the text is read back before returning.
  const std::filesystem::path signature = folder_.path() / "last.minisig";
  std::string output;
  if (run_shell(std::string("minisign -S") + (form == Form::kLegacy ? " -l" : "") + " -s " +
                    shell_quoted(secret_key_file_.string()) + " -m " + shell_quoted(file.string()) +
                    " -x " + shell_quoted(signature.string()),
                &output) != 0) {
    throw std::runtime_error("minisign -S failed: " + output);
  }
  return read_file(signature);
}

std::string SigningKey::sign_release(const std::filesystem::path& file, std::string_view name,
                                     std::string_view version, long long time) const {
  // The script puts its signature beside the file it is given, so it works on a copy and the
  // caller's folder gains no extra file.
  const std::filesystem::path copy = folder_.path() / "release-file";
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  std::string output;
  if (run_shell(shell_quoted(SELVOR_SOURCE_DIR "/tools/sign-file") + " --name " +
                    shell_quoted(name) + " --version " + shell_quoted(version) +
                    (time >= 0 ? " --time " + std::to_string(time) : std::string()) +
                    " --secret-key " + shell_quoted(secret_key_file_.string()) + " " +
                    shell_quoted(copy.string()) + " 2>&1",
                &output) != 0) {
    throw std::runtime_error("tools/sign-file failed: " + output);
  }
  return read_file(copy.string() + ".minisig");
}

}  // namespace selvor::test
