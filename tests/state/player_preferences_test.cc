// What the player keeps in the settings beside the installation: the download speed limit; and the
// install folder's size the uninstall confirmation names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "state/download_speed_limit.h"
#include "state/install_size.h"
#include "state/settings_store.h"
#include "state/uninstall_game.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// text is what the player typed, passed on unparsed, and accepted says whether it must be taken
// over.
struct LimitCase {
  const char* text;
  bool accepted;
};

class SpeedLimitText : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SpeedLimitText, OnlyAWholeNumberFromNoneUpIsKept) {
  test::TestContext context;
  ASSERT_TRUE(save_settings(context, {"/g", "1.0"}));
  // 7 does not appear in the table, so reading it back after a refusal proves that the old limit
  // survived.
  ASSERT_TRUE(set_download_speed_limit(context, "7"));

  const Status set = set_download_speed_limit(context, GetParam().text);

  EXPECT_EQ(set.ok(), GetParam().accepted) << GetParam().text;
  if (GetParam().accepted) {
    EXPECT_EQ(get_download_speed_limit(context), std::stoi(GetParam().text));
  } else {
    EXPECT_EQ(set.error(), "Ungültige Download-Geschwindigkeit: " + std::string(GetParam().text));
    EXPECT_EQ(get_download_speed_limit(context), 7) << "the old limit stays";
  }
  // Setting the limit must leave the installation's entries alone, whether the text was accepted
  // or refused.
  const Settings kept = load_settings(context);
  EXPECT_EQ(kept.install_path, "/g") << "the installation stays recorded";
  EXPECT_EQ(kept.installed_version, "1.0");
}

// The range runs from 0 to 100000 inclusive, with 100001 as the first value refused. A trailing
// space, a fraction or a word is refused whole rather than read up to the first bad character. The
// last number exceeds even 64 bits, so it must be caught as an overflow and not wrap into the
// range.
INSTANTIATE_TEST_SUITE_P(Table, SpeedLimitText,
                         ::testing::Values(LimitCase{"0", true}, LimitCase{"2", true},
                                           LimitCase{"50", true}, LimitCase{"100000", true},
                                           LimitCase{"100001", false}, LimitCase{"-5", false},
                                           LimitCase{"", false}, LimitCase{"20 ", false},
                                           LimitCase{"2.5", false}, LimitCase{"zwanzig", false},
                                           LimitCase{"99999999999999999999", false}));

// The uninstall runs with no installation recorded and must still succeed, leaving the limit in
// the settings.
TEST(SpeedLimit, OutlivesAnUninstall) {
  test::TestContext context;
  ASSERT_TRUE(set_download_speed_limit(context, "20"));
  ASSERT_TRUE(uninstall_game(context));
  EXPECT_EQ(get_download_speed_limit(context), 20);
  // One unit is a million bytes per second, not 1,048,576, so 20 gives 20,000,000. A limit of 0
  // stays 0.
  EXPECT_EQ(speed_limit_bytes_per_second(20), 20'000'000U);
  EXPECT_EQ(speed_limit_bytes_per_second(0), 0U);
}

// The two real files add up to 1,000 + 250,000 = 251,000 bytes. Following either link would add
// the 5,000,000 bytes outside the folder, and the links' own sizes are not counted either.
TEST(InstallSize, CountsTheFilesBelowTheFolderButNotWhatLinksReach) {
  test::TestContext context;
  test::TempDir games;
  const fs::path folder = games.path() / "SelvorLite";
  fs::create_directories(folder / "data" / "deep");
  test::write_file(folder / "SelvorLite.x86_64", std::string(1000, 'x'));
  test::write_file(folder / "data" / "deep" / "world.pak", std::string(250'000, 'w'));
  const fs::path elsewhere = games.path() / "elsewhere";
  fs::create_directory(elsewhere);
  test::write_file(elsewhere / "big", std::string(5'000'000, 'b'));
  fs::create_directory_symlink(elsewhere, folder / "data" / "link-to-folder");
  fs::create_symlink(elsewhere / "big", folder / "link-to-file");

  // The files are already on disk, but no folder is recorded yet. The size query goes by the
  // settings, so it answers that the game is not installed.
  EXPECT_EQ(get_install_size(context).error(), "Spiel nicht installiert");
  ASSERT_TRUE(save_settings(context, {folder.string(), "1.0"}));
  const auto size = get_install_size(context);

  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(size->path, folder.string());
  EXPECT_EQ(size->bytes, 251'000U);
}

}  // namespace
}  // namespace selvor
