// Installation state on Windows (under Wine in CI): the settings file with Windows paths, the
// proposed install folder, and the start of the game.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "state/game_launch.h"
#include "state/install_queries.h"
#include "state/settings_format.h"
#include "state/settings_store.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"
#include "tests/windows/recording.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// GetUserNameW counts the terminating zero in the length it returns, hence the subtraction. The
// result is compared as text, so the lower-case "users" matters.
std::string wine_user_folder() {
  wchar_t name[256];
  DWORD length = 256;
  EXPECT_TRUE(GetUserNameW(name, &length));
  return "C:\\users\\" + fs::path(std::wstring(name, length - 1)).string();
}

// The application data folder has a non-ASCII name as well, so both the file's own path and the
// path stored in it are put to the test.
TEST(WindowsSettings, PathWithBackslashesAndUmlautsRoundTripsThroughTheFile) {
  test::TempDir dir;
  const test::FolderContext context(dir.path() / L"Anwendungsdaten \u00e4");
  const Settings settings{"C:\\Users\\J\xC3\xBCrgen\\Spiele \xE2\x80\x94 Test\\Selvor Games\\",
                          "1.2.3"};
  ASSERT_TRUE(save_settings(context, settings));
  // The whole file is compared: UTF-8 bytes stay as they are, each backslash is doubled as JSON
  // requires, and no newline follows the closing brace.
  EXPECT_EQ(test::read_file(settings_path(context)),
            "{\n  \"install_path\": \"C:\\\\Users\\\\J\xC3\xBCrgen\\\\Spiele \xE2\x80\x94 "
            "Test\\\\Selvor Games\\\\\",\n  \"installed_version\": \"1.2.3\"\n}");
  EXPECT_EQ(load_settings(context), settings);

  ASSERT_TRUE(save_settings(context, {}));
  // In the layout above, null for both values gives 2 + 24 + 28 + 1 = 55 bytes. The size also
  // shows that nothing of the longer first text remains.
  EXPECT_EQ(fs::file_size(settings_path(context)), 55U);
  // After two saves the folder holds one item, so saving leaves no temporary file beside the
  // settings.
  EXPECT_EQ(std::distance(fs::directory_iterator(context.app_data_dir()), {}), 1);
}

TEST(WindowsSettings, DefaultInstallPathIsInTheUsersDocuments) {
  EXPECT_EQ(get_default_install_path(),
            wine_user_folder() + "\\Documents\\Selvor Games\\SelvorLite");
}

TEST(WindowsSettings, InstalledGameIsFoundWithBackslashJoins) {
  test::TempDir dir;
  test::TestContext context;
  const fs::path folder = dir.path() / L"Sp\u00eele";
  fs::create_directories(folder / "SelvorLite.exe");  // a folder of that name counts too
  // The folder is recorded once without and once with a closing backslash. Both must lead to the
  // executable, and the path must come back exactly as recorded.
  for (const std::string& recorded : {folder.string(), folder.string() + "\\"}) {
    ASSERT_TRUE(change_install_path(context, recorded));
    EXPECT_EQ(check_game_installed(context), (InstallInfo{true, recorded, std::nullopt}));
  }
}

// Only a drive's folder may become the install folder: no path relative to the working folder or
// to a drive's current folder, no network share and no device path.
TEST(WindowsSettings, ChangeInstallPathTakesOnlyFoldersOnADrive) {
  // Saved before each attempt, so that a changed path, a kept version and an untouched file can be
  // told apart.
  const Settings before{"C:\\Spiele\\SelvorLite", "1.5"};
  // Accepted are a bare drive root, a lower-case drive letter, forward slashes and a path with
  // ".." in it, which is stored unresolved.
  const std::vector<std::string> accepted = {"C:\\", "d:\\Spiele \xC3\xA4\\", "E:/Spiele/Selvor",
                                             "C:\\Spiele\\..\\Selvor"};
  // "C:" and "C:Spiele" depend on the drive's current folder, and "1:" is no drive letter. A
  // second colon names a stream inside a file, and neither a question mark nor a tab can stand in
  // a Windows file name.
  const std::vector<std::string> refused = {"",
                                            "Spiele",
                                            ".\\Spiele",
                                            "\\Spiele",
                                            "/Spiele",
                                            "C:",
                                            "C:Spiele",
                                            "1:\\Spiele",
                                            "\\\\server\\share\\Spiele",
                                            "//server/share/Spiele",
                                            "\\\\?\\C:\\Spiele",
                                            "\\\\.\\C:\\Spiele",
                                            "\\\\.\\PhysicalDrive0",
                                            "\\??\\C:\\Spiele",
                                            "C:\\Spiele\\datei.txt:strom",
                                            "C:\\Spiele?",
                                            "C:\\Spiele\tneu"};
  for (const std::string& path : accepted) {
    test::TestContext context;
    ASSERT_TRUE(save_settings(context, before));
    const Status changed = change_install_path(context, path);
    EXPECT_TRUE(changed) << path << ": " << changed.error();
    // Only the path changes: it is stored as given, and the installed version stays 1.5.
    EXPECT_EQ(load_settings(context), (Settings{path, "1.5"})) << path;
  }
  for (const std::string& path : refused) {
    test::TestContext context;
    ASSERT_TRUE(save_settings(context, before));
    EXPECT_EQ(change_install_path(context, path).error(), "Ung\xC3\xBCltiger Installationspfad")
        << path;
    // A refusal must leave the stored settings as they were, not merely return an error.
    EXPECT_EQ(load_settings(context), before) << path;
  }
}

// Gives each test its own temporary folder with a game folder and a separate one for reports. The
// game folder's name has a space and a letter outside ASCII, so starting the game depends on
// correct quoting and wide-character paths.
class WindowsGameLaunch : public ::testing::Test {
 protected:
  fs::path game_folder() const { return dir_.path() / "Selvor Games" / L"SelvorLite \u00e4"; }
  fs::path reports() const { return dir_.path() / "reports"; }
  void SetUp() override {
    fs::create_directories(game_folder());
    fs::create_directory(reports());
  }

  test::TestContext context_;

 private:
  test::TempDir dir_;
};

TEST_F(WindowsGameLaunch, MissingExecutableFailsWithTheSystemsTextForError2) {
  // The folder exists but is empty, so the start fails with the system's error 2, file not found.
  ASSERT_TRUE(save_settings(context_, {game_folder().string(), "1.0"}));
  const std::string error = launch_game(context_).error();
  const std::string prefix = "Spiel starten fehlgeschlagen: ";
  const std::string suffix = " (os error 2)";
  ASSERT_TRUE(error.starts_with(prefix) && error.ends_with(suffix)) << error;
  // What remains between prefix and suffix is the system's own text. Its wording depends on the
  // system's language, so only its form is checked: system messages commonly end in a line break,
  // which must not reach the user.
  const std::string message =
      error.substr(prefix.size(), error.size() - prefix.size() - suffix.size());
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back()))) << message;
}

TEST_F(WindowsGameLaunch, StartsTheExecutableWithTheLaunchersFolderAndEnvironment) {
  test::copy_recording_program(game_folder() / "SelvorLite.exe");
  const std::string recorded = game_folder().string() + "\\";  // joined without doubling
  ASSERT_TRUE(save_settings(context_, {recorded, "1.0"}));
  // Made before the launches, because a child process receives its environment when it is created.
  const test::RecordingEnvironment environment(reports(), "mark-\xC3\xA4 1");

  ASSERT_TRUE(launch_game(context_));
  // Started twice in a row: a game that was already launched must not keep the second launch from
  // succeeding, and each must leave its own recording.
  ASSERT_TRUE(launch_game(context_));
  const auto started = test::wait_for_recordings(reports(), 2);
  ASSERT_EQ(started.size(), 2U);
  for (const auto& recording : started) {
    // The command line is the quoted full path and nothing more. Without the quotes the space in
    // "Selvor Games" would split it.
    EXPECT_EQ(recording.command_line, "\"" + recorded + "SelvorLite.exe\"");
    // The game inherits the launcher's working folder; it is not started in its own.
    EXPECT_EQ(recording.working_folder, fs::current_path().string());
    EXPECT_EQ(recording.mark, "mark-\xC3\xA4 1");
  }
}

}  // namespace
}  // namespace selvor
