#pragma once

// Real key pairs and signatures made by the minisign tool, for checking the launcher's verifier
// against what a maker actually publishes.

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/test_context.h"

namespace selvor::test {

// Runs `command` with /bin/sh; returns its exit code, its standard output and error in `output`.
int run_shell(const std::string& command, std::string* output = nullptr);

// `text` quoted for /bin/sh.
std::string shell_quoted(std::string_view text);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

// A key pair made with `minisign -G -W` in a folder of its own.
class SigningKey {
 public:
  SigningKey();
  const std::filesystem::path& secret_key_file() const { return secret_key_file_; }
  // The key line that minisign prints, as the build setting holds it.
  const std::string& public_key_line() const { return public_key_line_; }
  // The whole public key file: untrusted comment line and key line.
  std::string public_key_file_text() const { return read_file(public_key_file_); }

  enum class Form { kPrehashed, kLegacy };
  // The text of the signature file that `minisign -S` (with -l for kLegacy) writes for `file`.
  std::string sign(const std::filesystem::path& file, Form form = Form::kPrehashed) const;
  // The text of the signature file that tools/sign-file writes for `file` as release file `name`
  // of release `version`, signed at `time` (Unix seconds; now when negative).
  std::string sign_release(const std::filesystem::path& file, std::string_view name,
                           std::string_view version, long long time = -1) const;

 private:
  TempDir folder_;
  std::filesystem::path secret_key_file_;
  std::filesystem::path public_key_file_;
  std::string public_key_line_;
};

}  // namespace selvor::test
