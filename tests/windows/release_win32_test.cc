// A whole installation on Windows (under Wine in CI), against a loopback update server with
// releases signed by the real minisign: download, signature check, extraction into a folder whose
// name holds letters outside ASCII, the game's start, update and removal, and the launcher's
// replacement by an installer started with "/S".

#include <winsock2.h>
// After winsock2.h, which the loopback server needs first:
#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "install/download_and_install.h"
#include "launcher/launcher_update_check.h"
#include "launcher/update_launcher.h"
#include "state/game_launch.h"
#include "state/install_queries.h"
#include "state/settings_store.h"
#include "state/uninstall_game.h"
#include "tests/net/loopback_server.h"
#include "tests/support/test_context.h"
#include "tests/windows/recording.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

std::string public_key() {
  std::ifstream in(fs::path(SELVOR_TEST_RELEASE) / "public-key.txt");
  std::string line;
  std::getline(in, line);
  return line;
}

class WindowsRelease : public ::testing::Test {
 protected:
  WindowsRelease() {
    server_.server().set_mount_point("/", SELVOR_TEST_RELEASE);
    server_.start();
    context_.mutable_settings() = BuildSettings{server_.url("/downloads"), public_key()};
    fs::create_directory(reports());
  }
  fs::path reports() const { return dir_.path() / "reports"; }
  std::string install_path() const {
    return (dir_.path() / L"Meine Spiele \u00e4" / "Selvor Games" / "SelvorLite").string();
  }

  test::LoopbackServer server_;
  test::TestContext context_;

 private:
  test::TempDir dir_;
};

std::vector<std::string> event_names(const test::TestContext& context) {
  std::vector<std::string> names;
  for (const auto& event : context.events()) {
    if (names.empty() || names.back() != event.name) names.push_back(event.name);
  }
  return names;
}

TEST_F(WindowsRelease, InstallsStartsAndRemovesTheGame) {
  auto installed = download_and_install(context_, install_path());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "1.4.2");
  EXPECT_EQ(event_names(context_), (std::vector<std::string>{"download-progress", "download-status",
                                                             "download-complete"}));
  const std::string recorded = install_path();
  const fs::path folder = fs::path(std::u8string(recorded.begin(), recorded.end()));
  EXPECT_TRUE(fs::exists(folder / "SelvorLite.exe"));
  EXPECT_TRUE(fs::exists(folder / "data" / L"Level \u00e4.dat"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
  EXPECT_EQ(load_settings(context_), (Settings{install_path(), "1.4.2"}));
  EXPECT_TRUE(check_game_installed(context_).installed);

  {
    const test::RecordingEnvironment environment(reports(), "game");
    ASSERT_TRUE(launch_game(context_));
    const auto started = test::wait_for_recordings(reports(), 1);
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0].command_line, "\"" + install_path() + "\\SelvorLite.exe\"");
  }

  // What the user put beside the game stays, and so does the folder holding it.
  std::ofstream(folder / "data" / L"Spielstand \u00e4.sav") << "saved";
  const Status removed = uninstall_game(context_);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder), {}), 2);
  EXPECT_TRUE(fs::exists(folder / "data" / L"Spielstand \u00e4.sav"));
  EXPECT_EQ(load_settings(context_), Settings{});

  fs::remove_all(folder / "data");
  ASSERT_TRUE(download_and_install(context_, install_path()));
  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(folder.parent_path()));
}

TEST_F(WindowsRelease, ArchiveChangedAfterSigningIsNeitherUnpackedNorRecorded) {
  context_.mutable_settings().download_base_url = server_.url("/tampered/downloads");
  const auto installed = download_and_install(context_, install_path());
  EXPECT_EQ(installed.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  const std::string recorded = install_path();
  const fs::path folder = fs::path(std::u8string(recorded.begin(), recorded.end()));
  EXPECT_FALSE(fs::exists(folder / "SelvorLite.exe"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
  EXPECT_EQ(load_settings(context_), Settings{});
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A large archive is unpacked while it downloads: its entries are read from the file the download
// is still writing, which Windows allows only with the right sharing, and the archive goes once
// the game is in place.
TEST_F(WindowsRelease, ALargeArchiveIsUnpackedWhileItDownloads) {
  std::atomic<int> ranges_asked = 0;
  server_.server().set_logger([&ranges_asked](const auto& request, const auto&) {
    if (request.has_header("Range")) ++ranges_asked;
  });
  context_.mutable_settings().download_base_url = server_.url("/large/downloads");

  auto installed = download_and_install(context_, install_path());

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "1.6.0");
  EXPECT_GT(ranges_asked.load(), 0) << "the directory was not read ahead";
  const std::string recorded = install_path();
  const fs::path folder = fs::path(std::u8string(recorded.begin(), recorded.end()));
  const fs::path game = fs::path(SELVOR_TEST_RELEASE) / "large" / "game";
  EXPECT_TRUE(read_text(folder / "data" / "world.pak") == read_text(game / "data" / "world.pak"));
  EXPECT_TRUE(fs::exists(folder / "SelvorLite.exe"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder / ".selvor-staging"));
}

// Windows refuses to replace a file that is open without delete sharing or that is read-only; the
// update renames old files aside instead, and puts them back when a rename fails.
TEST_F(WindowsRelease, UpdateWaitsForOpenFilesAndReplacesReadOnlyOnes) {
  ASSERT_TRUE(download_and_install(context_, install_path()));
  const std::string recorded = install_path();
  const fs::path folder = fs::path(std::u8string(recorded.begin(), recorded.end()));
  std::ofstream(folder / "data" / L"Spielstand \u00e4.sav") << "saved";
  context_.mutable_settings().download_base_url = server_.url("/update/downloads");

  const auto expect_version_1_4_2_intact = [&] {
    EXPECT_EQ(read_text(folder / "version.txt"), "1.4.2\n");
    EXPECT_EQ(read_text(folder / "data" / L"Level \u00e4.dat"), "level one\n");
    EXPECT_FALSE(fs::exists(folder / "data" / "Level 2.dat"));
    EXPECT_FALSE(fs::exists(folder / "zz-last.dat"));
    EXPECT_TRUE(fs::exists(folder / "SelvorLite.exe"));
    EXPECT_TRUE(fs::exists(folder / "_download_temp.zip")) << "kept for the retry";
    EXPECT_FALSE(fs::exists(folder / ".selvor-staging"));
    // The installed version stays recorded; the folder is noted for the kept archive's retry.
    EXPECT_EQ(load_settings(context_), (Settings{install_path(), "1.4.2", install_path()}));
  };
  {
    // Held open as a game holds its files: the update fails and puts back what it had moved.
    const HANDLE held = CreateFileW((folder / "version.txt").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto updated = download_and_install(context_, install_path());
    CloseHandle(held);
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("Datei erstellen fehlgeschlagen: ")) << updated.error();
    expect_version_1_4_2_intact();
  }

  // A damaged entry stops the update before anything moves.
  context_.mutable_settings().download_base_url = server_.url("/corrupt-update/downloads");
  const auto damaged = download_and_install(context_, install_path());
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with("Datei schreiben fehlgeschlagen: ")) << damaged.error();
  expect_version_1_4_2_intact();

  // Read-only files are replaced, and removed with the staging folder.
  ASSERT_TRUE(SetFileAttributesW((folder / "version.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  context_.mutable_settings().download_base_url = server_.url("/update/downloads");
  const auto updated = download_and_install(context_, install_path());
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated.value(), "1.5.0");
  EXPECT_EQ(read_text(folder / "data" / "Level 2.dat"), "level two\n");
  EXPECT_FALSE(fs::exists(folder / "data" / L"Level \u00e4.dat")) << "gone from the new version";
  EXPECT_EQ(read_text(folder / "data" / L"Spielstand \u00e4.sav"), "saved");
  EXPECT_FALSE(fs::exists(folder / ".selvor-staging"));
  EXPECT_FALSE(fs::exists(folder / "_download_temp.zip"));
}

TEST_F(WindowsRelease, LauncherUpdateStartsTheInstallerSilentlyAndEnds) {
  auto check = check_launcher_update(context_);
  ASSERT_TRUE(check) << check.error();
  EXPECT_TRUE(check->update_available);
  EXPECT_EQ(check->latest_version, "0.2.0");

  const test::RecordingEnvironment environment(reports(), "installer");
  try {
    (void)update_launcher(context_);
    FAIL() << "the launcher did not end";
  } catch (const test::TestContext::ProcessEnded& ended) {
    EXPECT_EQ(ended.code, 0);
  }
  const auto started = test::wait_for_recordings(reports(), 1);
  ASSERT_EQ(started.size(), 1U);
  // The installer, downloaded into a fresh folder of the user's temporary folder, started with
  // the one argument "/S".
  const std::string temp = fs::temp_directory_path().string();
  const std::string& line = started[0].command_line;
  EXPECT_TRUE(line.starts_with("\"" + temp + "selvor-")) << line;
  EXPECT_TRUE(line.ends_with("\\SelvorLauncher_Setup.exe\" /S")) << line;
  EXPECT_EQ(started[0].mark, "installer");
}

}  // namespace
}  // namespace selvor
