// The player's check of the installed files: every file read and compared with the signed list
// of the installed version, the missing and damaged ones fetched by the changed-files path.

#include "install/verify_game.h"

#include <gtest/gtest.h>

#include "tests/install/delta_fixture.h"

namespace selvor::delta_test {
namespace {

class VerifyGame : public DeltaUpdate {
 protected:
  Result<FileCheckOutcome> verify() {
    sent_before_ = server_.bytes_sent(kArchivePath);
    return verify_game(context_, options_);
  }
};

TEST_F(VerifyGame, AnIntactGameIsReadWholeAndNothingIsFetched) {
  serve(publish(first_version()));
  ASSERT_TRUE(install().ok());

  const auto outcome = verify();

  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->checked, first_version().size());
  EXPECT_EQ(outcome->repaired, 0U);
  EXPECT_EQ(installed(), first_version());
}

// The update trusts a file whose size and time are as recorded; the check does not: a file damaged
// in place, its size and time put back, is found too.
TEST_F(VerifyGame, MissingAndDamagedFilesAreFetchedEvenWithTheirRecordedStamp) {
  const fs::path release = publish(first_version());
  serve(release);
  ASSERT_TRUE(install().ok());
  fs::remove(folder_ / "data/level-5.txt");
  const fs::path texture = folder_ / "data/tex-1.bin";
  const auto stamp = fs::last_write_time(texture);
  std::string damaged = first_version().at("data/tex-1.bin");
  damaged[1000] = static_cast<char>(damaged[1000] ^ 1);
  write_file(texture, damaged);
  fs::last_write_time(texture, stamp);

  const auto outcome = verify();

  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->checked, first_version().size());
  EXPECT_EQ(outcome->repaired, 2U);
  EXPECT_EQ(installed(), first_version());
  EXPECT_LT(archive_bytes_sent(), size_of(release) / 2) << "only the two files came";
}

TEST_F(VerifyGame, SaysWhyNothingCanBeChecked) {
  const fs::path old_release = publish(first_version());
  serve(old_release);
  EXPECT_EQ(verify().error(), "Spiel nicht installiert");
  ASSERT_TRUE(install().ok());

  // A server of releases published before the file list: the same release without its list.
  test::FaultyFileServer listless;
  for (const auto& entry : fs::directory_iterator(old_release)) {
    if (!entry.path().filename().string().starts_with(kListName)) {
      listless.put("/downloads/" + entry.path().filename().string(), read_file(entry.path()));
    }
  }
  const std::string served_url = context_.build_settings().download_base_url;
  context_.mutable_settings().download_base_url = listless.url("/downloads");
  EXPECT_EQ(verify().error(), "Dateiprüfung nicht möglich: Der Server bietet keine Dateiliste an");
  context_.mutable_settings().download_base_url = served_url;

  serve(publish(second_version()));
  EXPECT_EQ(verify().error(),
            "Dateiprüfung nicht möglich: Der Server bietet Version 1.1.0 an, installiert ist "
            "1.0.0 — bitte zuerst aktualisieren");
  EXPECT_EQ(installed(), first_version()) << "nothing touched";
}

}  // namespace
}  // namespace selvor::delta_test
