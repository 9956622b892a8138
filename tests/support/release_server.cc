/*
 * Serves a folder over loopback HTTP and fills it with files that external command line tools make
 * and sign. The constructor makes three key pairs, mounts the folder and publishes a first version
 * file. Publishing writes below downloads_, then signing goes through sign_with(), which runs
 * tools/sign-file on the written file. The version bound by default is read from game_version_ or
 * launcher_version_ at that moment, so a version file has to be published before the files of its
 * release. A shell command that does not exit with 0 throws.
 */
#include "tests/support/release_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace selvor::test {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // tool reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// `folder` must exist already. -W makes a key without a password, so later signing never waits for
// a prompt. The key is the last line of release.pub that is not empty, after minisign's comment
// line.
std::string make_key_pair(const fs::path& folder) {
  run_or_throw("minisign -G -W -f -p " + shell_quote((folder / "release.pub").string()) + " -s " +
               shell_quote((folder / "release.key").string()) + " >/dev/null");
  std::ifstream in(folder / "release.pub");
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

}  // namespace

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

constexpr char kGameVersionFile[] = "version.txt";
constexpr char kLauncherVersionFile[] = "launcher-version.txt";
constexpr char kInstaller[] = "SelvorLauncher_Setup.exe";

ReleaseServer::ReleaseServer() : downloads_(dir_.path() / "www" / "downloads") {
  fs::create_directories(downloads_);
  // This also makes "keys" itself, where the maker's own pair goes.
  fs::create_directories(dir_.path() / "keys" / "stranger");
  fs::create_directories(dir_.path() / "keys" / "next");
  public_key_ = make_key_pair(dir_.path() / "keys");
  make_key_pair(dir_.path() / "keys" / "stranger");
  next_public_key_ = make_key_pair(dir_.path() / "keys" / "next");
  http_.server().set_mount_point("/", (dir_.path() / "www").string());
  http_.start();
  put_game_version(game_version_);
}

BuildSettings ReleaseServer::settings() const {
  return BuildSettings{http_.url("/downloads"), public_key_};
}

void ReleaseServer::put(const std::string& name, const std::string& bytes, bool sign_it) {
  // A version file starts the release it names, as tools/publish signs it.
  const auto first = bytes.find_first_not_of(" \t\r\n");
  // The text without white space around it: for " 1.2.0\n" first is 1 and the last character kept
  // is at 5, so 5 + 1 - 1 = 5 characters remain. Blank content gives an empty version.
  const std::string stated =
      first == std::string::npos
          ? ""
          : bytes.substr(first, bytes.find_last_not_of(" \t\r\n") + 1 - first);
  // Set before sign() below, so the version file is itself signed for the version it states.
  if (name == kGameVersionFile) game_version_ = stated;
  if (name == kLauncherVersionFile) launcher_version_ = stated;
  write_file(downloads_ / name, bytes);
  if (sign_it) sign(name);
}

void ReleaseServer::put_game_version(const std::string& version, const Binding& binding) {
  // Later files are signed for `version` even when `binding` puts another one into this file's
  // signature.
  game_version_ = version;
  write_file(downloads_ / kGameVersionFile, version + "\n");
  sign(kGameVersionFile, binding);
}

void ReleaseServer::put_launcher_version(const std::string& version, const Binding& binding) {
  launcher_version_ = version;
  write_file(downloads_ / kLauncherVersionFile, version + "\n");
  sign(kLauncherVersionFile, binding);
}

void ReleaseServer::put_zip(const std::string& name,
                            const std::map<std::string, std::string>& entries, bool sign_it) {
  const fs::path source = dir_.path() / ("zip-" + name);
  fs::remove_all(source);
  fs::create_directories(source);
  std::string paths;
  for (const auto& [path, content] : entries) {
    write_file(source / path, content);
    paths += " " + shell_quote(path);
  }
  // zip adds to an archive that exists, so entries of an earlier one would stay in it.
  fs::remove(downloads_ / name);
  // Changing into the source folder keeps the entry names relative, as given in `entries`.
  run_or_throw("cd " + shell_quote(source.string()) + " && zip -q -X " +
               shell_quote((downloads_ / name).string()) + paths);
  if (sign_it) sign(name);
}

void ReleaseServer::sign(const std::string& name, const Binding& binding) {
  sign_with(name, binding, dir_.path() / "keys" / "release.key");
}

void ReleaseServer::sign_with_stranger_key(const std::string& name) {
  // The empty binding takes the same defaults as sign(), so only the key differs.
  sign_with(name, {}, dir_.path() / "keys" / "stranger" / "release.key");
}

void ReleaseServer::sign_with_next_key(const std::string& name) {
  sign_with(name, {}, dir_.path() / "keys" / "next" / "release.key");
}

std::string ReleaseServer::version_of(const std::string& name) const {
  if (name == kLauncherVersionFile || name == kInstaller) return launcher_version_;
  return game_version_;
}

void ReleaseServer::sign_with(const std::string& name, const Binding& binding,
                              const fs::path& secret_key) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // binding.name changes only the name that is signed; the file read is still downloads_ / name.
  run_or_throw(shell_quote(SELVOR_SOURCE_DIR "/tools/sign-file") + " --name " +
               shell_quote(binding.name.value_or(name)) + " --version " +
               shell_quote(binding.version.value_or(version_of(name))) + " --time " +
               std::to_string(binding.time.value_or(now)) + " --secret-key " +
               shell_quote(secret_key.string()) + " " + shell_quote((downloads_ / name).string()));
}

}  // namespace selvor::test
