/*
 * Checks what the launcher reports about an installation, which combines the saved settings with
 * what is on disk. The folder and version come from the settings, while the installed flag depends
 * on finding a game executable in that folder. Tests therefore save settings first, shape the
 * folder and compare the whole answer. The last two tests change the recorded folder and check
 * what is kept and which paths are refused.
 */
#include "state/install_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/settings_store.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// The fields are the installed flag, the recorded folder and the version.
const InstallInfo kNothingFound{false, std::nullopt, std::nullopt};

TEST(InstallQueries, NothingRecorded) {
  test::TestContext context;
  EXPECT_EQ(check_game_installed(context), kNothingFound);
  // With no version recorded the answer is this placeholder, not an error or an empty text.
  EXPECT_EQ(get_game_version(context), "0.0.0");
}

// Without a folder the recorded version is held back from the installation check, but the plain
// version query reads it regardless.
TEST(InstallQueries, VersionWithoutFolderIsReportedOnlyByGetGameVersion) {
  test::TestContext context;
  ASSERT_TRUE(save_settings(context, {std::nullopt, "3.1"}));
  EXPECT_EQ(check_game_installed(context), kNothingFound);
  EXPECT_EQ(get_game_version(context), "3.1");
}

// Each case fills a fresh, empty folder and says whether that content counts as an installed game.
struct FolderCase {
  const char* name;
  std::function<void(const fs::path&)> prepare;  // fills the install folder
  bool installed;
};

class InstalledFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstalledFolder, ReportsWhetherAGameExecutableIsThere) {
  test::TestContext context;
  test::TempDir games;
  const fs::path folder = games.path() / "SelvorLite";
  fs::create_directory(folder);
  GetParam().prepare(folder);
  ASSERT_TRUE(save_settings(context, {folder.string(), "1.0.7"}));

  const bool installed = GetParam().installed;
  // The recorded folder is reported either way, but the version only when an executable is found.
  // With an empty folder the answer is false, the path and no version.
  EXPECT_EQ(check_game_installed(context),
            (InstallInfo{installed, folder.string(),
                         installed ? std::optional<std::string>("1.0.7") : std::nullopt}));
  // This query does not look at the folder, so it gives 1.0.7 even where nothing is installed.
  EXPECT_EQ(get_game_version(context), "1.0.7");
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstalledFolder,
    ::testing::Values(
        FolderCase{"Empty", [](const fs::path&) {}, false},
        FolderCase{"OtherFilesOnly",
                   [](const fs::path& f) {
                     // Neither a version file nor a file with the bare game name, without an
                     // ending, counts as an executable.
                     test::write_file(f / "version.txt", "1.0.7");
                     test::write_file(f / "SelvorLite", "");
                   },
                   false},
        FolderCase{"AppBundleFolder",
                   [](const fs::path& f) { fs::create_directory(f / "SelvorLite.app"); }, true},
        FolderCase{"WindowsExecutable",
                   [](const fs::path& f) { test::write_file(f / "SelvorLite.exe", "MZ"); }, true},
        FolderCase{"LinuxExecutable",
                   [](const fs::path& f) { test::write_file(f / "SelvorLite.x86_64", ""); }, true},
        FolderCase{"FolderNamedLikeTheExe",
                   [](const fs::path& f) { fs::create_directory(f / "SelvorLite.exe"); }, true},
        FolderCase{"LinkToAnExecutable",
                   [](const fs::path& f) {
                     test::write_file(f / "real", "");
                     // The target is relative and resolves from the link's own folder, so it
                     // reaches the file written above.
                     fs::create_symlink("real", f / "SelvorLite.x86_64");
                   },
                   true},
        FolderCase{"DanglingLink",
                   [](const fs::path& f) { fs::create_symlink("gone", f / "SelvorLite.x86_64"); },
                   false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A folder that has vanished gives the same answer as an empty one, so the path can still be shown
// to the player.
TEST(InstallQueries, MissingFolderKeepsThePathButNotTheVersion) {
  test::TestContext context;
  test::TempDir games;
  const std::string folder = (games.path() / "gone").string();
  ASSERT_TRUE(save_settings(context, {folder, "2.0"}));
  EXPECT_EQ(check_game_installed(context), (InstallInfo{false, folder, std::nullopt}));
}

TEST(InstallQueries, TrailingSeparatorIsNotDoubledAndThePathStaysAsStored) {
  test::TestContext context;
  test::TempDir games;
  test::write_file(games.path() / "SelvorLite.x86_64", "");
  // The slash must not disturb the search for the executable, and the answer must return the text
  // exactly as saved, slash included.
  const std::string stored = games.path().string() + "/";
  ASSERT_TRUE(save_settings(context, {stored, "2.0"}));
  EXPECT_EQ(check_game_installed(context), (InstallInfo{true, stored, "2.0"}));
}

TEST(InstallQueries, PathWithNulByteCountsAsAbsent) {
  test::TestContext context;
  test::TempDir games;
  test::write_file(games.path() / "SelvorLite.x86_64", "");
  // Cut short at the NUL, the name would be the real folder.
  const std::string stored = games.path().string() + std::string("\0x", 2);
  ASSERT_TRUE(save_settings(context, {stored, "2.0"}));
  EXPECT_FALSE(check_game_installed(context).installed);
}

// Changing the folder rewrites the record and touches no files. The game stays in the old folder,
// so the new, empty one counts as not installed although version 1.5 is still recorded.
TEST(InstallQueries, ChangeInstallPathKeepsTheVersionAndMovesNothing) {
  test::TestContext context;
  test::TempDir old_folder;
  test::TempDir new_folder;
  test::write_file(old_folder.path() / "SelvorLite.x86_64", "");
  ASSERT_TRUE(save_settings(context, {old_folder.path().string(), "1.5"}));

  ASSERT_TRUE(change_install_path(context, new_folder.path().string()));
  EXPECT_EQ(load_settings(context), (Settings{new_folder.path().string(), "1.5"}));
  EXPECT_EQ(check_game_installed(context),
            (InstallInfo{false, new_folder.path().string(), std::nullopt}));
  EXPECT_EQ(get_game_version(context), "1.5");
  EXPECT_TRUE(fs::exists(old_folder.path() / "SelvorLite.x86_64"));
  EXPECT_TRUE(fs::is_empty(new_folder.path()));
}

// What the page may record as the install folder: an absolute path on this computer, nothing a
// relative, network or device path could make of it. A refusal leaves the record as it was.
TEST(InstallQueries, ChangeInstallPathTakesOnlyAbsoluteLocalFolders) {
  using namespace std::string_literals;
  const Settings before{"/home/spieler/Selvor Games/SelvorLite", "1.5"};
  // Accepted paths are stored byte for byte: doubled slashes, a trailing slash and ".." are not
  // tidied up.
  const std::vector<std::string> accepted = {"/", "/home/spieler/Spiele \xC3\xA4", "/mnt/spiele/",
                                             "//mnt//spiele", "/home/a b/../c"};
  // The s suffix on the last entry keeps its NUL and the text after it. As a plain literal it
  // would end at /home/spieler, an absolute path that would be accepted.
  const std::vector<std::string> refused = {"",
                                            "Spiele",
                                            "./Spiele",
                                            "../Spiele",
                                            "~/Spiele",
                                            " /Spiele",
                                            "C:\\Spiele",
                                            "\\\\server\\share\\Spiele",
                                            "\\\\?\\C:\\Spiele",
                                            "\\\\.\\PhysicalDrive0",
                                            "/home/spieler\0/etc"s};
  for (const std::string& path : accepted) {
    // Each path gets a fresh context, so one wrong result cannot influence the checks that follow.
    test::TestContext context;
    ASSERT_TRUE(save_settings(context, before));
    const Status changed = change_install_path(context, path);
    EXPECT_TRUE(changed) << path << ": " << changed.error();
    EXPECT_EQ(load_settings(context), (Settings{path, "1.5"})) << path;
  }
  for (const std::string& path : refused) {
    test::TestContext context;
    ASSERT_TRUE(save_settings(context, before));
    EXPECT_EQ(change_install_path(context, path).error(), "Ungültiger Installationspfad") << path;
    EXPECT_EQ(load_settings(context), before) << path;
  }
}

}  // namespace
}  // namespace selvor
