/*
 * Checks uninstall_game together with the record of installed files it works from. A typical test
 * builds a folder, records its names, stores the folder in the settings, calls uninstall_game and
 * then looks at the disk and the raw settings text. Apart from the staging folder, the recorded
 * names decide which files go; the settings are cleared last, so a failure leaves them as they
 * were. Two tests provoke such failures in an unprivileged child, and the closing group covers
 * merging, replacing and forgetting names in the record itself.
 */
#include "state/uninstall_game.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "state/install_record.h"
#include "state/settings_format.h"
#include "state/settings_store.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

constexpr char kEmptyRecord[] = "{\n  \"install_path\": null,\n  \"installed_version\": null\n}";

// Writes a small game as an installation would: files and folders, then their record.
void install_game(const fs::path& folder) {
  fs::create_directories(folder / "data" / "maps");
  test::write_file(folder / "SelvorLite.x86_64", "ELF");
  test::write_file(folder / "version.txt", "1.0");
  test::write_file(folder / "data" / "a.pak", "a");
  test::write_file(folder / "data" / "maps" / "m.map", "m");
  // Recording needs the folder to exist, so it comes after the files. "data/" and "data/maps" show
  // that a folder may be listed with or without a final slash.
  ASSERT_TRUE(record_installed_files(folder, {"SelvorLite.x86_64", "version.txt", "data/",
                                              "data/a.pak", "data/maps", "data/maps/m.map"}));
}

class UninstallGame : public ::testing::Test {
 protected:
  fs::path dir_path() const { return dir_.path(); }
  fs::path games() const { return dir_.path() / "Selvor Games"; }
  fs::path folder() const { return games() / "SelvorLite"; }
  // Raw bytes rather than a loaded record, so an unusable file cannot pass for an empty one.
  std::string stored_settings() const { return test::read_file(settings_path(context_)); }

  test::TestContext context_;

 private:
  test::TempDir dir_;
};

TEST_F(UninstallGame, NothingRecordedSavesTheEmptyRecord) {
  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

TEST_F(UninstallGame, FolderDeletedByHandClearsTheRecord) {
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));
  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

TEST_F(UninstallGame, RemovesTheWholeInstallationButNotItsParent) {
  install_game(folder());
  // The staging folder is not among the recorded names, yet it must go too, or the game folder
  // could not be removed.
  fs::create_directories(folder() / kStagingFolderName / "new" / "data");
  test::write_file(folder() / kStagingFolderName / "new" / "data" / "a.pak", "left by a kill");
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));
  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::is_directory(games()));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

// A large game takes a while to remove: the page hears how far it is, from none to all.
TEST_F(UninstallGame, TellsThePageHowFarTheRemovalIs) {
  fs::create_directories(folder());
  std::vector<fs::path> written;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "file-" + std::to_string(i);
    test::write_file(folder() / name, "x");
    written.emplace_back(name);
  }
  ASSERT_TRUE(record_installed_files(folder(), written));
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));

  ASSERT_TRUE(uninstall_game(context_));

  std::vector<std::size_t> removed;
  for (const auto& event : context_.events()) {
    ASSERT_EQ(event.name, "uninstall-progress");
    EXPECT_EQ(event.payload["total"], 200);
    removed.push_back(event.payload["removed"].get<std::size_t>());
  }
  ASSERT_GE(removed.size(), 3U) << "a few steps between none and all";
  EXPECT_EQ(removed.front(), 0U);
  EXPECT_EQ(removed.back(), 200U);
  EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end()));
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(UninstallGame, FilesTheUserPutBesideTheGameStay) {
  install_game(folder());
  test::write_file(folder() / "my notes.txt", "mine");
  test::write_file(folder() / "data" / "maps" / "my.map", "mine");
  fs::create_directory(folder() / "screenshots");
  ASSERT_TRUE(save_settings(context_, {folder().string() + "/", "1.0"}));

  ASSERT_TRUE(uninstall_game(context_));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(folder())) {
    left.push_back(fs::relative(entry.path(), folder()).generic_string());
  }
  std::sort(left.begin(), left.end());
  // data and data/maps are recorded but stay because my.map still lies inside; screenshots is
  // empty but was not recorded. The install record is missing from the list, so it went although
  // the folder stayed.
  EXPECT_EQ(left, (std::vector<std::string>{"data", "data/maps", "data/maps/my.map", "my notes.txt",
                                            "screenshots"}));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

TEST_F(UninstallGame, LinksAreRemovedAsLinksAndNeverFollowed) {
  const fs::path outside = dir_path() / "outside";
  fs::create_directories(outside / "dir");
  test::write_file(outside / "target.txt", "keep");
  test::write_file(outside / "dir" / "inner.txt", "keep");
  fs::create_directories(folder());
  fs::create_symlink(outside / "target.txt", folder() / "file-link");
  fs::create_directory_symlink(outside / "dir", folder() / "dir-link");
  fs::create_directory_symlink(outside, folder() / "via");
  // "via/target.txt" has a link as its parent: deleting by that path would remove
  // outside/target.txt, so a name that passes through a link must be left alone.
  ASSERT_TRUE(record_installed_files(folder(), {"file-link", "dir-link", "via/target.txt"}));
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));

  ASSERT_TRUE(uninstall_game(context_));
  // symlink_status looks at the link itself. Plain exists follows it and would report a link left
  // dangling as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "file-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "dir-link")));
  EXPECT_EQ(test::read_file(outside / "target.txt"), "keep");
  EXPECT_EQ(test::read_file(outside / "dir" / "inner.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(folder() / "via"));  // not recorded itself
}

// Of the five entries only the first is usable. "a/../../neighbour.txt" comes down to
// "../neighbour.txt" in games(), an absolute path would replace the folder when joined to it, and
// 7 is not a string.
TEST_F(UninstallGame, RecordedNamesThatLeaveTheFolderAreRefused) {
  fs::create_directories(folder());
  test::write_file(games() / "neighbour.txt", "keep");
  test::write_file(folder() / "SelvorLite.x86_64", "ELF");
  // A hand-made record: the launcher itself never writes such names.
  test::write_file(folder() / kInstallRecordName,
                   Json::array({"SelvorLite.x86_64", "../neighbour.txt", "a/../../neighbour.txt",
                                (games() / "neighbour.txt").string(), 7})
                       .dump());
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));

  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_EQ(test::read_file(games() / "neighbour.txt"), "keep");
  // The folder can only be gone if the good name was still used: the bad entries are passed over
  // and do not spoil the record.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(UninstallGame, FolderWithoutARecordLosesNothingButIsForgotten) {
  fs::create_directories(folder());
  test::write_file(folder() / "SelvorLite.x86_64", "ELF");
  test::write_file(folder() / "my notes.txt", "mine");
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));

  ASSERT_TRUE(uninstall_game(context_));
  // Without a record nothing tells game files from the user's own, so both stay and just the
  // settings are cleared.
  EXPECT_TRUE(fs::exists(folder() / "SelvorLite.x86_64"));
  EXPECT_TRUE(fs::exists(folder() / "my notes.txt"));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

TEST_F(UninstallGame, EmptyFolderWithoutARecordIsRemoved) {
  fs::create_directories(folder());
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));
  ASSERT_TRUE(uninstall_game(context_));
  EXPECT_FALSE(fs::exists(folder()));
}

// The deletion stops at a file it may not delete: what went stays gone, the rest and the settings
// stay as they were.
TEST_F(UninstallGame, FailureHalfWayKeepsTheRecord) {
  install_game(folder());
  fs::create_directory(folder() / "locked");
  test::write_file(folder() / "locked" / "b.txt", "b");
  test::write_file(folder() / "z.txt", "z");
  // Adds to the names from install_game. Byte order puts SelvorLite.x86_64 before locked/b.txt and
  // z.txt after it, which the checks on what is gone and what is left rely on.
  ASSERT_TRUE(record_installed_files(folder(), {"locked", "locked/b.txt", "z.txt"}));
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));
  const std::string before = stored_settings();

  // The unprivileged child may delete everything but what lies in "locked".
  for (const fs::path& path :
       {dir_path(), games(), folder(), folder() / "data", folder() / "data" / "maps",
        folder() / "data" / "a.pak", folder() / "data" / "maps" / "m.map",
        folder() / "SelvorLite.x86_64", folder() / "version.txt", folder() / "z.txt",
        folder() / kInstallRecordName, context_.app_data_dir(), settings_path(context_)}) {
    // Each path is handed over singly because the call does not descend into folders. Deleting a
    // file needs write permission on its folder, so leaving out "locked" is enough to protect
    // b.txt.
    test::hand_to_unprivileged(path);
  }
  fs::permissions(context_.app_data_dir().parent_path(), fs::perms::others_exec,
                  fs::perm_options::add);
  test::lock_folder(folder() / "locked");

  const auto outcome = test::run_in_child(
      [&] {
        // The child works on its own copy of context_, so its effects reach the parent only
        // through the disk and the returned text.
        const Status removed = uninstall_game(context_);
        return removed ? std::string("ok") : removed.error();
      },
      {.unprivileged = true});
  test::unlock_folder(folder() / "locked");

  EXPECT_EQ(outcome.output, "Deinstallation fehlgeschlagen: Permission denied (os error 13)");
  EXPECT_EQ(stored_settings(), before);
  EXPECT_FALSE(fs::exists(folder() / "SelvorLite.x86_64"));  // deleted before the failure
  EXPECT_TRUE(fs::exists(folder() / "locked" / "b.txt"));
  EXPECT_TRUE(fs::exists(folder() / "z.txt"));  // after the failure: untouched
  EXPECT_TRUE(fs::exists(folder() / kInstallRecordName));

  // Once the obstacle is gone, a second removal finishes the job.
  ASSERT_TRUE(uninstall_game(context_));
  // The kept record still lists SelvorLite.x86_64, which the first run deleted, so a recorded name
  // that is already missing must not count as a failure.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(stored_settings(), kEmptyRecord);
}

TEST_F(UninstallGame, FailedSaveAfterTheRemovalIsReported) {
  install_game(folder());
  ASSERT_TRUE(save_settings(context_, {folder().string(), "1.0"}));
  const std::string before = stored_settings();
  // The iterator does not yield dir_path() itself, so that is handed over separately below;
  // anything under the data folder is left out so that saving there fails.
  for (const auto& entry : fs::recursive_directory_iterator(dir_path())) {
    if (!entry.path().string().starts_with(context_.app_data_dir().string())) {
      test::hand_to_unprivileged(entry.path());
    }
  }
  test::hand_to_unprivileged(dir_path());
  // The child must still read the settings to learn which folder to remove; only writing is to
  // fail.
  fs::permissions(settings_path(context_), fs::perms::others_read, fs::perm_options::add);
  fs::permissions(context_.app_data_dir().parent_path(), fs::perms::others_exec,
                  fs::perm_options::add);
  fs::permissions(context_.app_data_dir(), fs::perms::others_exec | fs::perms::others_read,
                  fs::perm_options::add);
  test::lock_folder(context_.app_data_dir());

  const auto outcome = test::run_in_child(
      [&] {
        const Status removed = uninstall_game(context_);
        return removed ? std::string("ok") : removed.error();
      },
      {.unprivileged = true});
  test::unlock_folder(context_.app_data_dir());

  EXPECT_EQ(outcome.output,
            "Einstellungen speichern fehlgeschlagen: Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(folder()));
  // The settings still name a folder that is gone. FolderDeletedByHandClearsTheRecord shows that a
  // further call then clears them.
  EXPECT_EQ(stored_settings(), before);
}

TEST(InstallRecord, RecordsAreMergedNormalisedAndKeptInside) {
  test::TempDir dir;
  ASSERT_TRUE(record_installed_files(dir.path(), {"b.txt", "data/", "./data/x.pak"}));
  // b.txt is listed already and appears once; "data//y.pak" and "data/../data/z.pak" are reduced
  // to data/y.pak and data/z.pak. "../up.txt", "/abs.txt", "." and the record's own name are
  // dropped without an error.
  ASSERT_TRUE(
      record_installed_files(dir.path(), {"b.txt", "c.txt", "data//y.pak", "../up.txt", "/abs.txt",
                                          "", ".", kInstallRecordName, "data/../data/z.pak"}));
  const auto recorded = read_install_record(dir.path());
  // Two layers: the outer one tells whether reading worked, the inner one whether a usable record
  // was found.
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(recorded.value().has_value());
  std::vector<std::string> names;
  for (const auto& entry : *recorded.value()) names.push_back(entry.generic_string());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "c.txt", "data", "data/x.pak", "data/y.pak",
                                             "data/z.pak"}));

  // An update that took the place of everything earlier replaces the list, filtered alike.
  ASSERT_TRUE(replace_installed_files(dir.path(), {"new/a.pak", "./b.txt", "../up.txt"}));
  names.clear();
  const auto replaced = read_install_record(dir.path());
  for (const auto& entry : *replaced.value()) names.push_back(entry.generic_string());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "new/a.pak"}));
}

TEST(InstallRecord, ForgottenNamesLeaveTheRestWithTheirStampsAndAnEmptyRecordGoes) {
  test::TempDir dir;
  test::write_file(dir.path() / "game.bin", "game");
  ASSERT_TRUE(replace_installed_files(dir.path(), {"game.bin", "_download_temp.zip"},
                                      {{"game.bin", "aa11"}}));
  // Names are normalised before the comparison, so "./_download_temp.zip" finds its entry; a name
  // that was never recorded is ignored.
  ASSERT_TRUE(forget_installed_files(dir.path(), {"./_download_temp.zip", "never-recorded"}));
  const auto stamps = read_file_stamps(dir.path());
  ASSERT_TRUE(stamps);
  ASSERT_EQ(stamps->size(), 1U);
  EXPECT_EQ(stamps->at("game.bin").hash, "aa11") << "the stamp of a name kept stays";

  ASSERT_TRUE(forget_installed_files(dir.path(), {"game.bin"}));
  EXPECT_FALSE(fs::exists(dir.path() / kInstallRecordName)) << "no record of nothing";
  EXPECT_TRUE(forget_installed_files(dir.path(), {"game.bin"})) << "no record: nothing to do";
}

TEST(InstallRecord, UnusableRecordsReadAsNoneAndMissingFolderFails) {
  test::TempDir dir;
  EXPECT_FALSE(read_install_record(dir.path()).value().has_value());
  // An object where a list of names is expected: readable JSON, but treated like no record at all
  // instead of as an error.
  test::write_file(dir.path() / kInstallRecordName, R"({"files":["a"]})");
  EXPECT_FALSE(read_install_record(dir.path()).value().has_value());
  ASSERT_TRUE(record_installed_files(dir.path(), {"a"}));  // replaces the unusable record
  EXPECT_EQ(read_install_record(dir.path()).value()->size(), 1U);

  // Recording does not create the folder; a missing one is reported with the bare system message.
  EXPECT_EQ(record_installed_files(dir.path() / "gone", {"a"}).error(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace selvor
