// POSIX only: what stands in a file's place is refused without waiting, and the execute bit.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/platform.h"
#include "tests/support/test_context.h"

namespace selvor::platform {
namespace {

namespace fs = std::filesystem;

// Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so a
// blocking open would hang the test. Error 22 is EINVAL; a folder gives EISDIR, 21, instead.
TEST(FilePosixTest, APipeOrAFolderInAFilesPlaceIsRefusedAtOnce) {
  test::TempDir dir;
  const fs::path pipe = dir.path() / "version.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(File::open_for_reading(pipe).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(read_file(pipe).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(File::open_for_appending(pipe, 0).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(File::open_for_reading(dir.path()).error(), "Is a directory (os error 21)");
}

TEST(FilePosixTest, OwnerExecutableAddsTheOwnersBitOnly) {
  test::TempDir dir;
  const fs::path program = dir.path() / "SelvorLite.x86_64";
  ASSERT_TRUE(File::create(program).value().close());
  // The starting mode is 0640 and the expected one 0740: the owner gains execute, while the group
  // keeps read only and others still have nothing.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(make_owner_executable(program));
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

}  // namespace
}  // namespace selvor::platform
