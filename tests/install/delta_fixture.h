#pragma once

// An update server on loopback with releases made by the real publishing tool (or by zip,
// tools/write-file-list and minisign where the tool offers no choice), counting the bytes it
// sends, and an install folder to update from it: for the tests of updates that fetch single
// files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "install/download_and_install.h"
#include "state/install_record.h"
#include "tests/net/faulty_file_server.h"
#include "tests/sign/signing_fixture.h"
#include "tests/support/test_context.h"

namespace selvor::delta_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::shell_quoted;
using test::write_file;
using Files = std::map<std::string, std::string>;

constexpr char kArchivePath[] = "/downloads/SelvorLite_windows.zip";
constexpr char kListName[] = "SelvorLite_windows.manifest.json";
constexpr char kFallBack[] = "Teil-Update nicht möglich — lade das ganze Archiv...";
constexpr char kNothingToFetch[] = "Alle Dateien aktuell — nichts herunterzuladen";

// Bytes that do not compress, as textures and audio: zip stores them.
inline std::string noise(const std::string& seed, std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(std::hash<std::string>{}(seed)));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Text that compresses, as levels and scripts: zip deflates it.
inline std::string text(const std::string& seed, std::size_t lines) {
  std::string result;
  for (std::size_t line = 0; line < lines; ++line) {
    result += seed + " line " + std::to_string(line) + " of the level data\n";
  }
  return result;
}

// A small game: one executable, text levels, stored textures, a readme.
inline Files first_version() {
  Files files{{"version.txt", "1.0.0\n"},
              {"SelvorLite.exe", "MZ game " + text("exe", 20)},
              {"docs/readme.txt", text("readme", 50)}};
  for (int i = 0; i < 12; ++i) {
    files["data/level-" + std::to_string(i) + ".txt"] = text("level " + std::to_string(i), 400);
  }
  for (int i = 0; i < 6; ++i) {
    files["data/tex-" + std::to_string(i) + ".bin"] = noise("tex " + std::to_string(i), 40'000);
  }
  return files;
}

// One text and one stored file changed, one file added, the readme gone.
inline Files second_version() {
  Files files = first_version();
  files["version.txt"] = "1.1.0\n";
  files["data/level-3.txt"] = text("level 3 patched", 400);
  files["data/tex-2.bin"] = noise("tex 2 patched", 40'000);
  files["data/new.pak"] = noise("new pak", 30'000);
  files.erase("docs/readme.txt");
  return files;
}

class DeltaUpdate : public testing::Test {
 public:
  DeltaUpdate() : context_(BuildSettings{server_.url("/downloads"), key_.public_key_line()}) {}

  // Writes `files` as a game folder.
  fs::path game_folder(const Files& files) {
    const fs::path game = dir_.path() / ("game-" + std::to_string(++made_));
    for (const auto& [name, content] : files) {
      fs::create_directories((game / name).parent_path());
      write_file(game / name, content);
    }
    return game;
  }

  // A release of `files` made by tools/publish, as the maker makes one.
  fs::path publish(const Files& files) {
    const fs::path game = game_folder(files);
    const fs::path out = dir_.path() / ("release-" + std::to_string(made_));
    write_file(dir_.path() / "Setup.exe", "MZ installer");
    run(shell_quoted(SELVOR_SOURCE_DIR "/tools/publish") + " --game " + q(game) + " --installer " +
        q(dir_.path() / "Setup.exe") + " --launcher-version 0.2.0" + " --secret-key " +
        q(key_.secret_key_file()) + " --out " + q(out));
    return out;
  }

  // Writes the version file of the release in `out` and signs it, the archive and the list for
  // `version` with tools/sign-file, as tools/publish does.
  void sign_release(const fs::path& out, const std::string& version) {
    write_file(out / "version.txt", version + "\n");
    for (const std::string& name : {std::string("SelvorLite_windows.zip"), std::string(kListName),
                                    std::string("version.txt")}) {
      write_file(out / (name + ".minisig"), key_.sign_release(out / name, name, version));
    }
  }

  // A release whose archive zip writes with `method_of` a file (deflate where none is named),
  // with Zip64 records when `zip64`; listed by tools/write-file-list and signed as tools/publish
  // signs.
  fs::path publish_with(const Files& files, const std::map<std::string, std::string>& method_of,
                        bool zip64) {
    const fs::path game = game_folder(files);
    const fs::path out = dir_.path() / ("release-" + std::to_string(made_));
    fs::create_directories(out);
    const fs::path archive = out / "SelvorLite_windows.zip";
    for (const auto& [name, content] : files) {
      const auto method = method_of.find(name);
      run("cd " + q(game) + " && zip -q -X " + (zip64 ? "-fz " : "") +
          (method == method_of.end() ? "" : "-Z " + method->second + " ") + q(archive) + " " +
          shell_quoted(name));
    }
    run(shell_quoted(SELVOR_SOURCE_DIR "/tools/write-file-list") + " " + q(archive) + " " +
        shell_quoted(files.at("version.txt").substr(0, 5)) + " " + q(out / kListName));
    sign_release(out, files.at("version.txt").substr(0, 5));
    return out;
  }

  // Serves every file of `release` under /downloads.
  void serve(const fs::path& release) {
    for (const auto& entry : fs::directory_iterator(release)) {
      server_.put("/downloads/" + entry.path().filename().string(), read_file(entry.path()));
    }
  }

  Result<std::string> install() {
    events_before_ = context_.events().size();
    sent_before_ = server_.bytes_sent(kArchivePath);
    return download_and_install(context_, folder_.string(), options_);
  }

  // What the last install() sent of the archive.
  std::uint64_t archive_bytes_sent() const {
    return server_.bytes_sent(kArchivePath) - sent_before_;
  }

  // The status lines and progress events of the last install().
  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    const auto events = context_.events();
    for (std::size_t i = events_before_; i < events.size(); ++i) {
      if (events[i].name == "download-status") texts.push_back(events[i].payload);
    }
    return texts;
  }
  std::vector<Json> progress() const {
    std::vector<Json> found;
    const auto events = context_.events();
    for (std::size_t i = events_before_; i < events.size(); ++i) {
      if (events[i].name == "download-progress") found.push_back(events[i].payload);
    }
    return found;
  }
  bool fell_back() const {
    const auto texts = statuses();
    return std::ranges::find(texts, kFallBack) != texts.end();
  }

  // The files in the install folder with their contents, the install record left out.
  Files installed() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      const fs::path relative = fs::relative(entry.path(), folder_);
      if (entry.is_regular_file() && relative != kInstallRecordName) {
        files[relative.generic_string()] = read_file(entry.path());
      }
    }
    return files;
  }

  std::uint64_t size_of(const fs::path& release) const {
    return fs::file_size(release / "SelvorLite_windows.zip");
  }

  static std::string q(const fs::path& path) { return shell_quoted(path.string()); }
  static void run(const std::string& command) {
    std::string output;
    ASSERT_EQ(test::run_shell(command, &output), 0) << command << "\n" << output;
  }

  test::SigningKey key_;
  test::TempDir dir_;
  test::FaultyFileServer server_;
  test::TestContext context_;
  fs::path folder_ = dir_.path() / "SelvorLite";
  net::TransferOptions options_{.stall_timeout = 2s, .retry_pause = 10ms};
  int made_ = 0;
  std::size_t events_before_ = 0;
  std::uint64_t sent_before_ = 0;
};

}  // namespace selvor::delta_test
