/*
 * Checks how safe_relative_path() turns an archive name into a list of path parts, or into no
 * value when it refuses the name. Tables cover names that resolve at or below the start, names
 * with colons or dots that are kept as they are, and names that must be refused.
 */
#include "zip/safe_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvor::zip {
namespace {

using Parts = std::vector<std::string>;

TEST(SafeRelativePath, SafeNamesLeadBelowTheStart) {
  // Each ".." drops the part before it: "a/b/../../c.txt" collects a and b, loses both, and ends
  // as c.txt. An empty list, as for "a/..", is still a value and differs from a refusal.
  const std::vector<std::pair<std::string, Parts>> cases{
      {"a.txt", {"a.txt"}},
      {"game/data/level.dat", {"game", "data", "level.dat"}},
      {"game\\data\\level.dat", {"game", "data", "level.dat"}},  // a backslash separates too
      {"./a/./b.txt", {"a", "b.txt"}},
      {"a/../b.txt", {"b.txt"}},
      {"a/b/../../c.txt", {"c.txt"}},
      {"a//b.txt", {"a", "b.txt"}},
      {"folder/", {"folder"}},
      {"a/..", {}},
      {"", {}},
      {"..hidden", {"..hidden"}},
  };
  for (const auto& [name, parts] : cases) {
    const auto path = safe_relative_path(name);
    ASSERT_TRUE(path.has_value()) << name;
    EXPECT_EQ(*path, parts) << name;
  }
}

// Plain names to a Linux file system; Windows refuses them (tests/windows/names_win32_test.cc).
TEST(SafeRelativePath, ColonsAndTrailingDotsAreNamesOnLinux) {
  const std::vector<std::pair<std::string, Parts>> cases{
      {"1:not-a-drive", {"1:not-a-drive"}},
      {"a/b:c", {"a", "b:c"}},
      {"...", {"..."}},
  };
  for (const auto& [name, parts] : cases) {
    const auto path = safe_relative_path(name);
    ASSERT_TRUE(path.has_value()) << name;
    EXPECT_EQ(*path, parts) << name;
  }
}

TEST(SafeRelativePath, UnsafeNamesAreRefused) {
  // In "a/../../b.txt" the second ".." has no part left to drop, so the later b.txt doesn't rescue
  // it. The explicit lengths keep the NUL bytes in the strings; without them the last two names
  // would be "a" and "".
  const std::vector<std::string> names{
      "../a.txt",
      "..",
      "a/../../b.txt",
      "a\\..\\..\\b.txt",
      "../",
      "/etc/passwd",
      "\\a.txt",
      "//server/share/a.txt",
      "C:a.txt",
      "c:\\a.txt",
      "z:",
      "Z:/a.txt",
      std::string("a\0b.txt", 7),
      std::string("\0", 1),
  };
  for (const auto& name : names) EXPECT_FALSE(safe_relative_path(name).has_value()) << name;
}

}  // namespace
}  // namespace selvor::zip
