/*
 * Checks how byte counts become megabyte text, and that a space request is measured against the
 * file system holding the given folder, using a small tmpfs of known size.
 */
#include "install/space_check.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "tests/support/small_tmpfs.h"

namespace selvor {
namespace {

TEST(SpaceCheck, MegabytesAreDecimalWithOneDecimalWhateverTheLocale) {
  // A German locale would write "52,3" through printf; the page writes "52.3".
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // 52'300'000 tells the units apart, since dividing by 1'048'576 would give 49.9; 49'999 is
  // 0.049999 MB, just under the half step that rounds up to 0.1.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0.0"},
               {49'999, "0.0"},
               {52'300'000, "52.3"},
               {1'048'576, "1.0"},
               {1'000'000'000'000, "1000000.0"}};
  for (const auto& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.text) << c.bytes;
  // The locale is process-wide, so it is put back for later tests; EXPECT_EQ above lets a failing
  // case still get here.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(SpaceCheck, ComparesWithTheFreeSpaceOfTheFolderFileSystem) {
  test::SmallTmpfs disk(4'000'000);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";

  EXPECT_TRUE(require_free_space(disk.path(), 3'000'000));
  const Status short_of_space = require_free_space(disk.path(), 5'000'000);
  ASSERT_FALSE(short_of_space);
  EXPECT_EQ(short_of_space.error(), "Nicht genug Speicherplatz: 5.0 MB benötigt, 4.0 MB frei");
}

}  // namespace
}  // namespace selvor
