#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "tests/net/loopback_server.h"
#include "tests/support/test_context.h"

namespace selvor::test {

// What a signature binds, where a test wants other than what the maker would sign.
struct Binding {
  std::optional<std::string> name{};     // default: the file's own name
  std::optional<std::string> version{};  // default: the release the file belongs to (below)
  std::optional<std::int64_t> time{};    // default: now
};

// An update server on loopback that serves a folder under "/downloads", with a release key pair
// made by the real minisign tool, so that files can be published and signed as the maker does
// (tools/sign-file). It starts with a signed "version.txt" of game version 1.0.0; the game's files
// are signed for the game version last published, the installer for the launcher version last
// published (0.2.0 until one is).
class ReleaseServer {
 public:
  ReleaseServer();

  // Base URL and public key for a launcher that trusts this server's maker.
  BuildSettings settings() const;
  const std::filesystem::path& downloads() const { return downloads_; }
  // The maker's secret key, for tools that sign a whole release (tools/publish).
  std::filesystem::path secret_key_file() const { return dir_.path() / "keys" / "release.key"; }
  LoopbackServer& http() { return http_; }

  // Publishes `name` with `bytes`, or a ZIP archive (made with Info-ZIP zip, Deflate) holding
  // `entries` (relative path → content), each signed unless `sign` is false.
  void put(const std::string& name, const std::string& bytes, bool sign = true);
  void put_zip(const std::string& name, const std::map<std::string, std::string>& entries,
               bool sign = true);
  // Publishes the signed version file of the game ("version.txt") or of the launcher
  // ("launcher-version.txt"); the files published after it belong to that release.
  void put_game_version(const std::string& version, const Binding& binding = {});
  void put_launcher_version(const std::string& version, const Binding& binding = {});

  // Signs a published file (again), binding what `binding` says.
  void sign(const std::string& name, const Binding& binding = {});
  // Signs a published file with a key of another maker.
  void sign_with_stranger_key(const std::string& name);

  // A second key pair, for a launcher that trusts it as its next key.
  const std::string& next_public_key() const { return next_public_key_; }
  void sign_with_next_key(const std::string& name);

 private:
  void sign_with(const std::string& name, const Binding& binding,
                 const std::filesystem::path& secret_key);
  std::string version_of(const std::string& name) const;

  TempDir dir_;
  std::filesystem::path downloads_;
  std::string public_key_;
  std::string next_public_key_;
  std::string game_version_ = "1.0.0";
  std::string launcher_version_ = "0.2.0";
  LoopbackServer http_;
};

// Runs a shell command and fails the test's assumptions loudly when it does not exit with 0.
void run_or_throw(const std::string& command);

// Quotes `text` for a POSIX shell.
std::string shell_quote(const std::string& text);

}  // namespace selvor::test
