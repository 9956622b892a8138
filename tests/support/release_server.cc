#include "tests/support/release_server.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace selvor::test {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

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
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

ReleaseServer::ReleaseServer() : downloads_(dir_.path() / "www" / "downloads") {
  fs::create_directories(downloads_);
  fs::create_directories(dir_.path() / "keys" / "stranger");
  public_key_ = make_key_pair(dir_.path() / "keys");
  make_key_pair(dir_.path() / "keys" / "stranger");
  http_.server().set_mount_point("/", (dir_.path() / "www").string());
  http_.start();
}

BuildSettings ReleaseServer::settings() const {
  return BuildSettings{http_.url("/downloads"), public_key_};
}

void ReleaseServer::put(const std::string& name, const std::string& bytes, bool sign_it) {
  write_file(downloads_ / name, bytes);
  if (sign_it) sign(name, dir_.path() / "keys" / "release.key");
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
  fs::remove(downloads_ / name);
  run_or_throw("cd " + shell_quote(source.string()) + " && zip -q -X " +
               shell_quote((downloads_ / name).string()) + paths);
  if (sign_it) sign(name, dir_.path() / "keys" / "release.key");
}

void ReleaseServer::sign_with_stranger_key(const std::string& name) {
  sign(name, dir_.path() / "keys" / "stranger" / "release.key");
}

void ReleaseServer::sign(const std::string& name, const fs::path& secret_key) {
  run_or_throw("minisign -S -s " + shell_quote(secret_key.string()) + " -m " +
               shell_quote((downloads_ / name).string()) + " >/dev/null");
}

}  // namespace selvor::test
