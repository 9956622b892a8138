/*
 * Starts a shell script in place of the game and checks what reaches it and what the launching
 * process is left with. The script writes its report into a folder named by an environment
 * variable, and the tests poll that folder, because the started game is not their child and cannot
 * be waited for. A table of damaged or missing installations then covers the error texts. The
 * install folder is always passed through the saved settings, so these must be written before a
 * launch.
 */
#include "state/game_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "state/settings_store.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// A stand-in game: after an optional delay it writes, under its process id, its working folder,
// a variable of its environment, its number of arguments and whether descriptor 100 (left open
// by the test) reached it.
constexpr char kGameScript[] = R"(#!/bin/sh
sleep "${SELVOR_TEST_DELAY:-0}"
out="$SELVOR_TEST_OUT/$$"
{
  pwd -P
  echo "$SELVOR_TEST_MARK"
  echo "$#"
  if [ -e /proc/$$/fd/100 ]; then echo leaked-fd; else echo no-leaked-fd; fi
} > "$out.part"
mv "$out.part" "$out"
)";

// The execute bits are set explicitly, since a newly written file has none and the launch would
// end in "Permission denied".
void install_game(const fs::path& folder, const char* script = kGameScript) {
  fs::create_directories(folder);
  test::write_file(folder / "SelvorLite.x86_64", script);
  fs::permissions(folder / "SelvorLite.x86_64",
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// The reports of started games, waiting (bounded) until `count` are there.
std::vector<std::string> wait_for_reports(const fs::path& folder, size_t count) {
  std::vector<std::string> reports;
  // At most 1000 rounds of 10 ms, so about ten seconds of sleeping. After that the reports found
  // so far are returned and the caller's size check fails instead of the test hanging.
  for (int attempt = 0; attempt < 1000 && reports.size() < count; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each round reads the whole folder again, so keeping the earlier results would count a report
    // twice.
    reports.clear();
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The script writes to a .part file and renames it when done, so a name without that ending
      // holds a complete report.
      if (entry.path().extension() != ".part") reports.push_back(test::read_file(entry.path()));
    }
  }
  return reports;
}

// The variables are set in the test process itself, from which the game inherits them. The
// destructor removes them again, including the delay that one test sets, so that later tests in
// the same process start without them.
class GameLaunch : public ::testing::Test {
 protected:
  GameLaunch() {
    fs::create_directory(reports());
    fs::create_directory(work());
    setenv("SELVOR_TEST_OUT", reports().c_str(), 1);
    setenv("SELVOR_TEST_MARK", "mark-\xC3\xA4 1", 1);
  }
  ~GameLaunch() override {
    unsetenv("SELVOR_TEST_OUT");
    unsetenv("SELVOR_TEST_MARK");
    unsetenv("SELVOR_TEST_DELAY");
  }
  fs::path game_folder() const { return dir_.path() / "Selvor Games" / "SelvorLite"; }
  fs::path reports() const { return dir_.path() / "reports"; }
  fs::path work() const { return dir_.path() / "work"; }

  test::TestContext context_;

 private:
  test::TempDir dir_;
};

TEST_F(GameLaunch, StartsTheGameWithTheLaunchersFolderAndEnvironmentAndLeavesNoChild) {
  install_game(game_folder());
  ASSERT_TRUE(save_settings(context_, {game_folder().string(), "1.0"}));
  // An inheritable descriptor of the launcher must not reach the game.
  const int stray = open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec off on the new descriptor, so 100 would survive into the game unless
  // the launch closes it. The script looks for exactly this number.
  ASSERT_EQ(dup2(stray, 100), 100);
  const fs::path before = fs::current_path();
  // A folder other than the install folder, so the report shows which of the two the game was
  // started in.
  fs::current_path(work());

  const Status first = launch_game(context_);
  const Status second = launch_game(context_);
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // process inside a folder that is about to be removed.
  fs::current_path(before);
  close(100);
  close(stray);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // Checked while the games may still be running: they must already be detached, with no
  // intermediate process left unreaped.
  EXPECT_TRUE(test::children_of_this_process().empty());

  const auto started = wait_for_reports(reports(), 2);
  ASSERT_EQ(started.size(), 2U);
  for (const auto& report : started) {
    // Four lines: the folder, the variable with its non-ASCII bytes and space intact, 0 arguments
    // and no leaked descriptor. The path is made canonical because the script's pwd -P resolves
    // links as well.
    EXPECT_EQ(report, fs::canonical(work()).string() + "\nmark-\xC3\xA4 1\n0\nno-leaked-fd\n");
  }
  EXPECT_TRUE(test::children_of_this_process().empty());
}

TEST_F(GameLaunch, GameOutlivesTheLauncher) {
  install_game(game_folder());
  // The trailing slash also checks that a folder recorded this way still leads to the game.
  ASSERT_TRUE(save_settings(context_, {game_folder().string() + "/", "1.0"}));
  // Two seconds give the launcher process time to exit before the game writes its report.
  setenv("SELVOR_TEST_DELAY", "2", 1);
  // The launch runs in a child process whose end stands for closing the launcher. Its output
  // carries the error text back if the launch fails.
  const auto launcher = test::run_in_child([&] {
    const Status started = launch_game(context_);
    return started ? std::string("started") : started.error();
  });
  ASSERT_EQ(launcher.output, "started");
  ASSERT_EQ(launcher.exit_code, 0);
  // The launcher is gone before the game writes anything.
  EXPECT_TRUE(fs::is_empty(reports()));
  EXPECT_EQ(wait_for_reports(reports(), 1).size(), 1U);
}

// prepare gets an empty temporary folder and returns the path to record, or nothing to leave the
// settings unwritten.
struct FailureCase {
  const char* name;
  std::function<std::optional<std::string>(const fs::path&)> prepare;  // the recorded folder
  const char* error;
};

class GameLaunchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GameLaunchFailure, ReportsWhyTheGameCouldNotStart) {
  test::TestContext context;
  test::TempDir dir;
  if (const auto recorded = GetParam().prepare(dir.path())) {
    ASSERT_TRUE(save_settings(context, {*recorded, "1.0"}));
  }
  EXPECT_EQ(launch_game(context).error(), GetParam().error);
  // A failed start must not leave a child behind either, even where the error arises only when the
  // program is executed.
  EXPECT_TRUE(test::children_of_this_process().empty());
}

// Puts one file with the given permissions into the folder and returns the folder, ready to be
// recorded.
std::optional<std::string> folder_with(const fs::path& dir, const char* name, const char* content,
                                       fs::perms perms) {
  test::write_file(dir / name, content);
  fs::permissions(dir / name, perms);
  return dir.string();
}

// Apart from the first, the expected texts end in the Linux error number, so each case pins the
// system error that reaches the player.
INSTANTIATE_TEST_SUITE_P(
    Table, GameLaunchFailure,
    ::testing::Values(
        FailureCase{"NoFolderRecorded",
                    [](const fs::path&) { return std::optional<std::string>(); },
                    "Kein Installationspfad gespeichert"},
        FailureCase{
            "MissingFolder",
            [](const fs::path& d) { return std::optional<std::string>((d / "gone").string()); },
            "Spiel starten fehlgeschlagen: No such file or directory (os error 2)"},
        FailureCase{"OnlyTheWindowsExecutable",
                    [](const fs::path& d) {
                      // A Windows executable alone does not help: the launch wants
                      // SelvorLite.x86_64 and reports it as not found.
                      return folder_with(d, "SelvorLite.exe", "MZ", fs::perms::owner_all);
                    },
                    "Spiel starten fehlgeschlagen: No such file or directory (os error 2)"},
        FailureCase{"NotExecutable",
                    [](const fs::path& d) {
                      return folder_with(d, "SelvorLite.x86_64", "#!/bin/sh\n",
                                         fs::perms::owner_read | fs::perms::owner_write);
                    },
                    "Spiel starten fehlgeschlagen: Permission denied (os error 13)"},
        FailureCase{"AFolderInItsPlace",
                    [](const fs::path& d) {
                      // Executing a directory is refused with the same error as a file without
                      // execute permission.
                      fs::create_directory(d / "SelvorLite.x86_64");
                      return std::optional<std::string>(d.string());
                    },
                    "Spiel starten fehlgeschlagen: Permission denied (os error 13)"},
        FailureCase{"NotAProgram",
                    [](const fs::path& d) {
                      // Executable, but neither a binary nor a script with a #! line. A shell
                      // would run such a file as a script; the launch must report it instead.
                      return folder_with(d, "SelvorLite.x86_64", "just text\n",
                                         fs::perms::owner_all);
                    },
                    "Spiel starten fehlgeschlagen: Exec format error (os error 8)"},
        FailureCase{"RecordedFolderIsAFile",
                    [](const fs::path& d) {
                      test::write_file(d / "file", "");
                      return std::optional<std::string>((d / "file").string());
                    },
                    "Spiel starten fehlgeschlagen: Not a directory (os error 20)"},
        FailureCase{"PathWithNulByte",
                    [](const fs::path& d) {
                      // The length 2 keeps the NUL and the x. Built from the bare literal, the
                      // string would be empty and the path an ordinary folder.
                      return std::optional<std::string>(d.string() + std::string("\0x", 2));
                    },
                    "Spiel starten fehlgeschlagen: Invalid argument (os error 22)"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace selvor
