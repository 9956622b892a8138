#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/app_context.h"
#include "tests/net/loopback_server.h"
#include "tests/support/test_context.h"

namespace selvor::test {

// An update server on loopback that serves a folder under "/downloads", with a release key pair
// made by the real minisign tool, so that files can be published and signed as the maker does.
class ReleaseServer {
 public:
  ReleaseServer();

  // Base URL and public key for a launcher that trusts this server's maker.
  BuildSettings settings() const;
  const std::filesystem::path& downloads() const { return downloads_; }
  LoopbackServer& http() { return http_; }

  // Publishes `name` with `bytes`, or a ZIP archive (made with Info-ZIP zip, Deflate) holding
  // `entries` (relative path → content), each signed unless `sign` is false.
  void put(const std::string& name, const std::string& bytes, bool sign = true);
  void put_zip(const std::string& name, const std::map<std::string, std::string>& entries,
               bool sign = true);
  // Signs a published file with a key of another maker.
  void sign_with_stranger_key(const std::string& name);

 private:
  void sign(const std::string& name, const std::filesystem::path& secret_key);

  TempDir dir_;
  std::filesystem::path downloads_;
  std::string public_key_;
  LoopbackServer http_;
};

// Runs a shell command and fails the test's assumptions loudly when it does not exit with 0.
void run_or_throw(const std::string& command);

// Quotes `text` for a POSIX shell.
std::string shell_quote(const std::string& text);

}  // namespace selvor::test
