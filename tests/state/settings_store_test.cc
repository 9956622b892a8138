/*
 * Runs the settings store against real folders: what load_settings gives for a missing, unusable
 * or hand-edited file, and what save_settings leaves on disk when it succeeds, fails or is killed.
 * Tests that need lower rights, a bare environment or a thread limit do the work in a forked child
 * and judge it by exit code and captured output. Two of these replace the child with the
 * selvor-cli program. Tests make their own contexts or folders, so nothing on disk passes from one
 * to the next.
 */
#include "state/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/background.h"
#include "state/install_queries.h"
#include "state/settings_format.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

TEST(SettingsStore, MissingFileLoadsAsEmptyRecordAndTheFolderIsCreated) {
  test::TestContext context;
  EXPECT_EQ(load_settings(context), Settings{});
  EXPECT_TRUE(fs::is_directory(context.app_data_dir()));
  EXPECT_EQ(settings_path(context), context.app_data_dir() / "settings.json");
}

TEST(SettingsStore, SaveWritesTheExactBytesAndLoadReadsThemBack) {
  test::TestContext context;
  const Settings settings{"/home/j\xC3\xBCrgen/Selvor Games/SelvorLite", "1.2.3"};
  ASSERT_TRUE(save_settings(context, settings));
  EXPECT_EQ(test::read_file(settings_path(context)), settings_to_text(settings));
  EXPECT_EQ(load_settings(context), settings);

  ASSERT_TRUE(save_settings(context, {}));
  // This record is shorter than the one before, so the exact size also shows that nothing of the
  // old text remains after it.
  EXPECT_EQ(fs::file_size(settings_path(context)), 55U);
  // Only settings.json is left behind: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(context.app_data_dir()), {}), 1);
}

TEST(SettingsStore, HandEditedFileIsReadByTheNextLoadAndBadOnesReadAsEmpty) {
  test::TestContext context;
  test::write_file(settings_path(context), R"({"installed_version":"hand"})");
  // The parentheses around Settings{...} are needed: braces do not shield a comma from the
  // preprocessor, which would split the macro argument.
  EXPECT_EQ(load_settings(context), (Settings{std::nullopt, "hand"}));
  test::write_file(settings_path(context), R"({"install_path":1})");
  EXPECT_EQ(load_settings(context), Settings{});
}

TEST(SettingsStore, UnreadableSettingsPathLoadsAsEmptyRecord) {
  test::TestContext context;
  fs::create_directories(settings_path(context));  // a folder where the file should be
  EXPECT_EQ(load_settings(context), Settings{});
}

TEST(SettingsStore, DeletedFolderIsMadeAgainBySave) {
  test::TestContext context;
  ASSERT_TRUE(save_settings(context, {"/a", "1"}));
  fs::remove_all(context.app_data_dir());
  ASSERT_TRUE(save_settings(context, {"/b", "2"}));
  EXPECT_EQ(load_settings(context), (Settings{"/b", "2"}));
}

TEST(SettingsStore, FailedSaveIsReportedWithTheSystemMessage) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  // A path that runs through a regular file fails with ENOTDIR for root as well, so no change of
  // user is needed here.
  const test::FolderContext context(dir.path() / "file" / "app");  // its parent is a file

  EXPECT_EQ(save_settings(context, {"/g", "1"}).error(),
            "Einstellungen speichern fehlgeschlagen: Not a directory (os error 20)");
  EXPECT_EQ(change_install_path(context, "/g").error(),
            "Einstellungen speichern fehlgeschlagen: Not a directory (os error 20)");
  EXPECT_EQ(load_settings(context), Settings{});
}

TEST(SettingsStore, FailedSaveLeavesTheOldRecord) {
  test::TestContext context;
  const fs::path folder = context.app_data_dir();
  ASSERT_TRUE(save_settings(context, {"/old", "1.0"}));
  // The child may run as another user: it needs search permission on the way to the folder and
  // read permission on the file to load the old record, while the missing write permission on the
  // folder is what stops the save.
  fs::permissions(folder.parent_path(), fs::perms::others_exec | fs::perms::others_read,
                  fs::perm_options::add);
  fs::permissions(settings_path(context), fs::perms::others_read, fs::perm_options::add);
  fs::permissions(folder, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  test::lock_folder(folder);

  const auto outcome = test::run_in_child(
      [&] {
        const Status changed = change_install_path(context, "/new");
        return (changed ? std::string("ok") : changed.error()) + "|" +
               load_settings(context).install_path.value_or("-");
      },
      {.unprivileged = true});
  test::unlock_folder(folder);

  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.output,
            "Einstellungen speichern fehlgeschlagen: Permission denied (os error 13)|/old");
  EXPECT_EQ(load_settings(context), (Settings{"/old", "1.0"}));
}

// The data folder is resolved once at start, before any command can run: the headless driver
// here, the window in tests/shell/window_smoke_test.sh.
TEST(SettingsStore, NoDataFolderEndsTheProgramAtStart) {
  const auto outcome = test::run_in_child(
      [] {
        std::string program = SELVOR_BUILD_DIR "/selvor-cli";
        std::string command = "get_launcher_version";
        char* argv[] = {program.data(), command.data(), nullptr};
        char* no_environment[] = {nullptr};  // neither HOME nor XDG_DATA_HOME
        // On success execve does not return, and the program's own exit code and standard error
        // reach the parent. Only a failed start gets to the return below, which would then show up
        // as exit code 0 with that text.
        execve(program.c_str(), argv, no_environment);
        return std::string("cannot start ") + program;
      },
      {.capture_stderr = true});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.output, "no app data dir\n");
}

// A system that gives the driver no thread, for real: with one process allowed to its user, every
// thread more is refused. The log cannot be written, and the command is answered with the one
// text rather than run some other way.
TEST(SettingsStore, WithoutAThreadTheDriverAnswersTheOneText) {
  test::TempDir home;
  test::hand_to_unprivileged(home.path());
  const auto outcome = test::run_in_child(
      [&home] {
        // The limit survives execve, and the child itself already uses up the one allowed process.
        // On Linux the limit does not bind root, hence the unprivileged option.
        const rlimit one_process{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one_process) != 0) return std::string("setrlimit failed");
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the answer joins the captured output, in order
        std::string program = SELVOR_BUILD_DIR "/selvor-cli";
        std::string command = "get_launcher_version";
        std::string home_variable = "HOME=" + home.path().string();
        std::string data_variable = "XDG_DATA_HOME=";
        char* argv[] = {program.data(), command.data(), nullptr};
        char* environment[] = {home_variable.data(), data_variable.data(), nullptr};
        execve(program.c_str(), argv, environment);
        return std::string("cannot start ") + program;
      },
      {.unprivileged = true, .capture_stderr = true});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.output, std::string("launcher.log: ") + kNoThreadText + "\n" + R"({"error":")" +
                                kNoThreadText + "\"}\n");
}

// A save killed at any moment leaves either the old or the new record, never a broken file.
TEST(SettingsStore, SaveKilledAtAnyMomentLeavesAWholeRecord) {
  test::TestContext context;
  // The records differ in letter and length (20000 and 30000), so neither a cut-off file nor a mix
  // of the two can equal either one.
  const Settings first{std::string(20000, 'a'), "1.0"};
  const Settings second{std::string(30000, 'b'), "2.0"};
  ASSERT_TRUE(save_settings(context, first));
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> delay_us(0, 4000);

  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t saver = fork();
    // Must stop the test here: with saver at -1, the kill below would go to every process this one
    // may signal.
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      for (;;) {
        (void)save_settings(context, second);
        (void)save_settings(context, first);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(saver, SIGKILL);
    // Waiting reaps the child and makes sure it is gone before the file is read, so no save can
    // still be running.
    waitpid(saver, nullptr, 0);

    const auto read_back = settings_from_text(test::read_file(settings_path(context)));
    ASSERT_TRUE(read_back.has_value()) << "round " << round;
    // Either record is right, because the kill may fall before the first save of this round or
    // after any later one. Comparing inside ASSERT_TRUE keeps the long paths out of a failure
    // message.
    ASSERT_TRUE(*read_back == first || *read_back == second) << "round " << round;
  }
}

}  // namespace
}  // namespace selvor
