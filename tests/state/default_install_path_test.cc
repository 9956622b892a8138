/*
 * Checks which install folder is proposed for different user environments. Each expectation starts
 * a separate probe program with its own list of variables and compares what it prints. The
 * fixture's temporary folder plays the home folder, and a test puts a user-dirs.dirs file in it
 * where the documents folder matters.
 */
#include <gtest/gtest.h>

#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// Variables are given as NAME=value. The tests without HOME count on the probe not inheriting one
// from the test run.
std::string default_path_with(const std::vector<std::string>& environment) {
  return test::output_of(SELVOR_DEFAULT_PATH_PROBE, environment);
}

class DefaultInstallPath : public ::testing::Test {
 protected:
  DefaultInstallPath() {
    fs::create_directory(home() / ".config");
    fs::create_directory(empty_config());
  }
  fs::path home() const { return dir_.path(); }
  // A configuration folder that holds no user-dirs.dirs, for the cases where no documents entry
  // may be found.
  fs::path empty_config() const { return dir_.path() / "no-config"; }

 private:
  test::TempDir dir_;
};

TEST_F(DefaultInstallPath, UsesTheXdgDocumentsFolder) {
  test::write_file(home() / ".config" / "user-dirs.dirs",
                   "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(default_path_with({"HOME=" + home().string()}),
            home().string() + "/Dokumente/Selvor Games/SelvorLite");
}

TEST_F(DefaultInstallPath, WithoutADocumentsEntryUsesTheHomeFolder) {
  test::write_file(home() / ".config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  EXPECT_EQ(default_path_with({"HOME=" + home().string()}),
            home().string() + "/Selvor Games/SelvorLite");
  // Above, the file exists but lacks the entry; here there is no file at all. Both fall back to
  // the home folder.
  EXPECT_EQ(
      default_path_with({"HOME=" + home().string(), "XDG_CONFIG_HOME=" + empty_config().string()}),
      home().string() + "/Selvor Games/SelvorLite");
}

TEST_F(DefaultInstallPath, WithoutHomeUsesTheWorkingFolder) {
  EXPECT_EQ(default_path_with({"XDG_CONFIG_HOME=" + empty_config().string()}),
            "./Selvor Games/SelvorLite");
  // An empty HOME counts the same as one that is not set.
  EXPECT_EQ(default_path_with({"HOME=", "XDG_CONFIG_HOME=" + empty_config().string()}),
            "./Selvor Games/SelvorLite");
}

// Plain joining of "/" and "/Selvor Games" would give a path that starts with two slashes.
TEST_F(DefaultInstallPath, RootHomeIsNotDoubled) {
  EXPECT_EQ(default_path_with({"HOME=/", "XDG_CONFIG_HOME=" + empty_config().string()}),
            "/Selvor Games/SelvorLite");
}

TEST_F(DefaultInstallPath, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The lone byte FC is u-umlaut in Latin-1 but invalid in UTF-8. It becomes EF BF BD, the
  // encoding of U+FFFD, and the letters around it stay.
  EXPECT_EQ(
      default_path_with({"HOME=/home/j\xFCrgen", "XDG_CONFIG_HOME=" + empty_config().string()}),
      "/home/j\xEF\xBF\xBDrgen/Selvor Games/SelvorLite");
}

}  // namespace
}  // namespace selvor
