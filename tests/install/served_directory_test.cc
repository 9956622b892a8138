// What a server that is not the publisher can make of the archive's central directory, which no
// signature covers while single files are fetched, and what the player's disk holds afterwards:
// the signed list decides which entries exist and which files are executable, folder entries
// never take the place of the player's files, and a directory's claims are bounded before it is
// read. The forged directories keep the archive's length, which the signed list names.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "install/download_and_install.h"
#include "state/install_record.h"
#include "tests/install/delta_fixture.h"
#include "tests/net/loopback_server.h"
#include "tests/zip/claimed_directory.h"

namespace selvor {
namespace {

using namespace delta_test;

constexpr char kPlayersSave[] = "saves/slot1.sav";
constexpr char kPlayersBytes[] = "the player's own";
constexpr char kListPath[] = "/downloads/SelvorLite_windows.manifest.json";

class ServedDirectory : public DeltaUpdate {
 protected:
  // A release of `files` as the publishing tool zips a game folder (folder entries included),
  // with `empty_folders` and the `executables` marked so, and an archive comment that leaves a
  // forger room; listed by tools/write-file-list and signed.
  fs::path release(const Files& files, const std::vector<std::string>& empty_folders = {},
                   const std::vector<std::string>& executables = {}) {
    const fs::path game = game_folder(files);
    for (const std::string& folder : empty_folders) fs::create_directories(game / folder);
    for (const std::string& name : executables) {
      fs::permissions(game / name, fs::perms::owner_exec | fs::perms::group_exec,
                      fs::perm_options::add);
    }
    const fs::path out = dir_.path() / ("release-" + std::to_string(made_));
    fs::create_directories(out);
    const fs::path archive = out / "SelvorLite_windows.zip";
    run("cd " + q(game) + " && zip -q -r -X " + q(archive) + " .");
    forge(archive, {"comment", "400"});
    run(shell_quoted(SELVOR_SOURCE_DIR "/tools/write-file-list") + " " + q(archive) + " " +
        shell_quoted(files.at("version.txt").substr(0, 5)) + " " + q(out / kListName));
    sign(out);
    return out;
  }

  // Signs the release as tools/publish does, for the version its list names.
  void sign(const fs::path& release) {
    sign_release(release, Json::parse(read_file(release / kListName))["game_version"]);
  }

  // Serves `release`, its archive with each of `forgeries` (forge_directory.py's arguments after
  // the archive) applied to its directory.
  void serve_forged(const fs::path& release,
                    const std::vector<std::vector<std::string>>& forgeries) {
    serve(release);
    const fs::path forged = dir_.path() / "forged.zip";
    fs::copy_file(release / "SelvorLite_windows.zip", forged, fs::copy_options::overwrite_existing);
    for (const auto& arguments : forgeries) forge(forged, arguments);
    ASSERT_EQ(fs::file_size(forged), size_of(release));
    server_.put(kArchivePath, read_file(forged));
  }

  void forge(const fs::path& archive, std::vector<std::string> arguments) {
    std::string command = shell_quoted(SELVOR_SOURCE_DIR "/tests/install/forge_directory.py");
    command += " " + shell_quoted(arguments.front()) + " " + q(archive);
    for (std::size_t i = 1; i < arguments.size(); ++i) command += " " + shell_quoted(arguments[i]);
    run(command);
  }

  void put_players_save() {
    fs::create_directories((folder_ / kPlayersSave).parent_path());
    write_file(folder_ / kPlayersSave, kPlayersBytes);
  }

  bool recorded(const std::string& name) const {
    const auto entries = read_install_record(folder_);
    if (!entries.ok() || !entries.value()) return false;
    return std::ranges::find(*entries.value(), fs::path(name)) != entries.value()->end();
  }

  bool executable(const std::string& name) const {
    return (fs::status(folder_ / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
  }
};

TEST_F(ServedDirectory, AFolderEntryTheListDoesNotHoldStopsTheUpdateAndTouchesNothing) {
  struct Case {
    const char* folder_entry;
    bool list_names_folders;  // false: a list written before folders were listed
  };
  const Case cases[] = {
      {"SelvorLite.exe/", true},
      {"saves/slot1.sav/", true},
      {"saves/slot1.sav/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder_entry) + (c.list_names_folders ? "" : ", older list"));
    fs::remove_all(folder_);
    serve(release(first_version()));
    ASSERT_TRUE(install().ok());
    put_players_save();
    const fs::path next = release(second_version());
    if (!c.list_names_folders) {
      Json list = Json::parse(read_file(next / kListName));
      list.erase("folders");
      write_file(next / kListName, list.dump());
      sign(next);
    }
    serve_forged(next, {{"add-folders", c.folder_entry}});

    const auto result = install();

    // Single files cannot be fetched from this directory; the whole archive, fetched instead,
    // is not the one the publisher signed.
    EXPECT_TRUE(fell_back());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
    Files expected = first_version();
    expected[kPlayersSave] = kPlayersBytes;
    EXPECT_EQ(installed(), expected);
    EXPECT_TRUE(fs::is_regular_file(folder_ / "SelvorLite.exe"));
    EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
  }
}

TEST_F(ServedDirectory, ExecutableFilesAreThoseTheListMarks) {
  serve(release(first_version()));
  ASSERT_TRUE(install().ok());
  Files next = second_version();
  next["tools/launch.sh"] = "#!/bin/sh\nexec ./SelvorLite.exe\n";
  const fs::path published = release(next, {}, {"tools/launch.sh"});
  // The directory swaps the modes: a changed level marked executable, the script not.
  serve_forged(published, {{"set-mode", "data/level-3.txt", "100755"},
                           {"set-mode", "tools/launch.sh", "100644"}});

  const auto result = install();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(fell_back()) << statuses().front();
  EXPECT_EQ(installed(), next);
  EXPECT_TRUE(executable("tools/launch.sh"));
  EXPECT_FALSE(executable("data/level-3.txt"));
}

TEST_F(ServedDirectory, AFolderEntryOverAPlayersFileLeavesTheFile) {
  enum class Path { kFirstInstallation, kWholeArchive, kSingleFiles };
  struct Case {
    const char* what;
    Path path;
  };
  const Case cases[] = {
      {"first installation into a folder holding the file", Path::kFirstInstallation},
      {"update with the whole archive", Path::kWholeArchive},
      {"update with single files", Path::kSingleFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    if (c.path != Path::kFirstInstallation) {
      serve(release(first_version()));
      ASSERT_TRUE(install().ok());
    }
    put_players_save();
    // The publisher's archive, signed, holds a folder where the player keeps a file.
    serve(release(second_version(), {kPlayersSave}));
    if (c.path == Path::kWholeArchive) {
      const fs::path unusable = dir_.path() / "unusable-list.json";
      write_file(unusable, R"({"format": 2})");
      server_.put(kListPath, read_file(unusable));
      server_.put(std::string(kListPath) + ".minisig",
                  key_.sign_release(unusable, kListName, "1.1.0"));
    }

    const auto result = install();

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fell_back(), c.path == Path::kWholeArchive);
    Files expected = second_version();
    expected[kPlayersSave] = kPlayersBytes;
    EXPECT_EQ(installed(), expected);
    EXPECT_FALSE(recorded(kPlayersSave)) << "a removal would take the player's file along";
    EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
  }
}

TEST_F(ServedDirectory, AFolderEntryStillTakesThePlaceOfAFileTheLastVersionInstalled) {
  for (const bool single_files : {false, true}) {
    SCOPED_TRACE(single_files ? "single files" : "whole archive");
    fs::remove_all(folder_);
    Files first = first_version();
    first["extras"] = "a file in the first version";
    serve(release(first));
    ASSERT_TRUE(install().ok());
    serve(release(second_version(), {"extras"}));
    if (!single_files) server_.ignore_ranges(true);

    const auto result = install();

    server_.ignore_ranges(false);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fell_back(), !single_files);
    EXPECT_TRUE(fs::is_directory(folder_ / "extras"));
    EXPECT_EQ(installed(), second_version());
  }
}

TEST_F(ServedDirectory, ADirectoryClaimingFiftyMillionEntriesIsRefusedBeforeItIsFetched) {
  serve(release(first_version()));
  ASSERT_TRUE(install().ok());
  // The signed list of a release whose archive is 3 GB long; the server answers for any range of
  // it with zeros and end records that claim 50 million entries.
  constexpr std::uint64_t kLength = 3'000'000'000;
  const fs::path published = release(second_version());
  Json list = Json::parse(read_file(published / kListName));
  list["archive"]["length"] = kLength;
  write_file(published / kListName, list.dump());
  const std::string list_text = read_file(published / kListName);
  const std::string list_signature = key_.sign_release(published / kListName, kListName, "1.1.0");
  const std::string version_text = read_file(published / "version.txt");
  const std::string version_signature = read_file(published / "version.txt.minisig");
  const std::string tail = zip::test::end_records_claiming(kLength, 50'000'000);
  std::atomic<std::uint64_t> archive_sent{0};

  test::LoopbackServer forger;
  forger.server().Get(kListPath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(list_text, "application/json");
  });
  forger.server().Get(std::string(kListPath) + ".minisig",
                      [&](const httplib::Request&, httplib::Response& response) {
                        response.set_content(list_signature, "text/plain");
                      });
  forger.server().Get("/downloads/version.txt",
                      [&](const httplib::Request&, httplib::Response& response) {
                        response.set_content(version_text, "text/plain");
                      });
  forger.server().Get("/downloads/version.txt.minisig",
                      [&](const httplib::Request&, httplib::Response& response) {
                        response.set_content(version_signature, "text/plain");
                      });
  forger.server().Get(kArchivePath, [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        kLength, "application/zip",
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::string bytes(std::min<std::size_t>(length, 64 << 10), '\0');
          const std::uint64_t tail_start = kLength - tail.size();
          for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (offset + i >= tail_start) bytes[i] = tail[offset + i - tail_start];
          }
          archive_sent += bytes.size();
          return sink.write(bytes.data(), bytes.size());
        });
  });
  forger.start();
  // No signature for the archive there: the whole archive is not fetched after the refusal.
  test::TestContext context(BuildSettings{forger.url("/downloads"), key_.public_key_line()});

  const auto result = download_and_install(context, folder_.string(), options_);

  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Signaturprüfung fehlgeschlagen: ")) << result.error();
  const auto events = context.events();
  EXPECT_TRUE(std::ranges::any_of(
      events, [](const auto& event) { return event.payload == Json(kFallBack); }));
  EXPECT_LE(archive_sent.load(), std::uint64_t{64} << 10) << "the end records, no directory";
  EXPECT_EQ(installed(), first_version());
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
}

}  // namespace
}  // namespace selvor
