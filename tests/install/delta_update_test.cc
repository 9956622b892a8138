// download_and_install over an earlier installation: only the changed files are fetched from the
// published archive by byte ranges, checked against the signed list of the archive's files, and
// whatever cannot be done that way falls back to the whole archive. Releases are made by the real
// publishing tool (or by zip, tools/write-file-list and minisign where the tool offers no choice)
// and served by a loopback server that counts the bytes it sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "install/download_and_install.h"
#include "state/install_manifest.h"
#include "tests/net/faulty_file_server.h"
#include "tests/sign/signing_fixture.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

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
std::string noise(const std::string& seed, std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(std::hash<std::string>{}(seed)));
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Text that compresses, as levels and scripts: zip deflates it.
std::string text(const std::string& seed, std::size_t lines) {
  std::string result;
  for (std::size_t line = 0; line < lines; ++line) {
    result += seed + " line " + std::to_string(line) + " of the level data\n";
  }
  return result;
}

// A small game: one executable, text levels, stored textures, a readme.
Files first_version() {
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
Files second_version() {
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

  // A release whose archive zip writes with `method_of` a file (deflate where none is named),
  // with Zip64 records when `zip64`; listed by tools/write-file-list and signed by minisign.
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
    for (const fs::path& signed_file : {archive, out / kListName}) {
      write_file(signed_file.string() + ".minisig", key_.sign(signed_file));
    }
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
      if (entry.is_regular_file() && relative != kInstallManifestName) {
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

TEST_F(DeltaUpdate, FetchesOnlyTheChangedAndAddedFilesAndRemovesTheRetiredOnes) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  write_file(folder_ / "savegame.dat", "the player's own");
  const fs::path second = publish(second_version());
  serve(second);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "1.1.0");
  Files expected = second_version();
  expected["savegame.dat"] = "the player's own";
  EXPECT_EQ(installed(), expected);
  EXPECT_FALSE(fs::exists(folder_ / "docs")) << "the retired readme's folder goes with it";
  EXPECT_FALSE(fs::exists(folder_ / ".selvor-staging"));

  // Three files of about 110 kB changed in an archive of about 280 kB: their ranges, the end
  // records and the directory, nothing else.
  EXPECT_FALSE(fell_back()) << statuses().front();
  EXPECT_LT(archive_bytes_sent(), size_of(second) / 2) << archive_bytes_sent();
  const auto texts = statuses();
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.front().starts_with("Nur Änderungen: ")) << texts.front();
  EXPECT_TRUE(texts.front().ends_with(" MB von 0.3 MB")) << texts.front();
  const auto steps = progress();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back()["downloaded"], steps.back()["total"]);
  EXPECT_LE(steps.back()["total"].get<std::uint64_t>(), archive_bytes_sent());
  EXPECT_GE(steps.back()["total"].get<std::uint64_t>(), 40'000U + 30'000U);
}

TEST_F(DeltaUpdate, FetchesNothingWhenNothingChanged) {
  struct Case {
    const char* name;
    bool old_record;  // a record written before stamps were kept: every file is read once
  };
  for (const Case& c : {Case{"stamped record", false}, Case{"record of names only", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    const fs::path release = publish(first_version());
    serve(release);
    ASSERT_TRUE(install().ok());
    const std::string record = read_file(folder_ / kInstallManifestName);
    EXPECT_NE(record.find("\"blake2b\""), std::string::npos) << record;
    if (c.old_record) {
      Json names = Json::array();
      const auto recorded = read_install_manifest(folder_);
      ASSERT_TRUE(recorded.ok() && recorded.value());
      for (const auto& entry : *recorded.value()) {
        names.push_back(entry.generic_string());
      }
      write_file(folder_ / kInstallManifestName, names.dump());
    }

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), first_version());
    EXPECT_EQ(statuses().front(), kNothingToFetch);
    EXPECT_TRUE(progress().empty());
    // The end of the archive and its directory.
    EXPECT_LT(archive_bytes_sent(), size_of(release) / 20) << archive_bytes_sent();
  }
}

TEST_F(DeltaUpdate, RepairsADeletedAndADamagedFileOfTheSameVersion) {
  const fs::path release = publish(first_version());
  serve(release);
  ASSERT_TRUE(install().ok());
  fs::remove(folder_ / "data/level-5.txt");
  std::string damaged = first_version().at("data/tex-1.bin");
  damaged[1000] = static_cast<char>(damaged[1000] ^ 1);
  write_file(folder_ / "data/tex-1.bin", damaged);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(installed(), first_version());
  EXPECT_FALSE(fell_back());
  EXPECT_TRUE(statuses().front().starts_with("Nur Änderungen: ")) << statuses().front();
  EXPECT_LT(archive_bytes_sent(), size_of(release) / 2) << archive_bytes_sent();
}

TEST_F(DeltaUpdate, FallsBackToTheWholeArchiveWhenSingleFilesCannotBeFetched) {
  struct Case {
    const char* name;
    std::function<void(DeltaUpdate&, const fs::path& release)> serve_it;
  };
  const Case cases[] = {
      {"server ignores Range",
       [](DeltaUpdate& t, const fs::path& release) {
         t.serve(release);
         t.server_.ignore_ranges(true);
       }},
      {"list of another archive",
       [](DeltaUpdate& t, const fs::path& release) {
         Files other = second_version();
         other["data/extra.bin"] = noise("extra", 5000);
         const fs::path stranger = t.publish(other);
         t.serve(release);
         for (const std::string name : {kListName, "SelvorLite_windows.manifest.json.minisig"}) {
           t.server_.put(std::string("/downloads/") + name, read_file(stranger / name));
         }
       }},
      {"list in an unknown format",
       [](DeltaUpdate& t, const fs::path& release) {
         t.serve(release);
         const fs::path list = t.dir_.path() / "unknown-format.json";
         write_file(list, R"({"format": 2})");
         t.server_.put(std::string("/downloads/") + kListName, read_file(list));
         t.server_.put(std::string("/downloads/") + kListName + ".minisig", t.key_.sign(list));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    server_.ignore_ranges(false);
    serve(publish(first_version()));
    ASSERT_TRUE(install().ok());
    const fs::path release = publish(second_version());
    c.serve_it(*this, release);

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), second_version());
    EXPECT_TRUE(fell_back());
    EXPECT_GE(archive_bytes_sent(), size_of(release));
  }
}

TEST_F(DeltaUpdate, AListWhoseSignatureFailsEndsTheCommand) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  const fs::path release = publish(second_version());
  serve(release);
  // The signature of another file, by the right key.
  server_.put(std::string("/downloads/") + kListName + ".minisig",
              key_.sign(release / "version.txt"));

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(installed(), first_version());
  EXPECT_EQ(archive_bytes_sent(), 0U);
}

TEST_F(DeltaUpdate, RefusesAFetchedFileThatDoesNotMatchTheListAndMovesNothingIn) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());
  const fs::path release = publish(second_version());
  // The same files and sizes, one stored texture with other bytes: the archive is whole and its
  // CRCs hold, but the signed list names other content, and so does the archive's signature.
  Files forged = second_version();
  forged["data/tex-2.bin"] = noise("forged", 40'000);
  const fs::path forgery = publish(forged);
  ASSERT_EQ(size_of(forgery), size_of(release));
  serve(release);
  server_.put(kArchivePath, read_file(forgery / "SelvorLite_windows.zip"));

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(fell_back());
  EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(installed(), first_version());
}

TEST_F(DeltaUpdate, UpdatesArchivesOfEveryKind) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> method_of;
    bool zip64;
  };
  const Case cases[] = {
      {"Deflate, stored and bzip2",
       {{"data/tex-2.bin", "store"}, {"data/level-3.txt", "bzip2"}, {"data/level-4.txt", "bzip2"}},
       false},
      {"Zip64", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    serve(publish_with(first_version(), c.method_of, c.zip64));
    ASSERT_TRUE(install().ok());
    Files next = second_version();
    next["data/level-4.txt"] = text("level 4 patched", 300);
    const fs::path release = publish_with(next, c.method_of, c.zip64);
    serve(release);

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(installed(), next);
    EXPECT_FALSE(fell_back()) << statuses().front();
    EXPECT_LT(archive_bytes_sent(), size_of(release) / 2);
  }
}

}  // namespace
}  // namespace selvor
