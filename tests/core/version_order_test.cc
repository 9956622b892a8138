#include "core/version_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvor {
namespace {

TEST(VersionOrder, NewerAsNumbersAndPreReleasesOrder) {
  struct Case {
    std::string offered, current;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"0.1.2", "0.1.1", true},
      {"0.1.10", "0.1.9", true},  // numbers, not text
      {"0.1.1", "0.1.1", false},
      {"0.1.0", "0.1.1", false},
      {"0.0.9", "0.1.1", false},
      {"1.0", "1.0.0", false},  // a missing part is 0
      {"1.0.0.1", "1.0", true},
      {"2.0.0-beta.1", "1.9.9", true},
      {"2.0.0-beta.1", "2.0.0", false},  // a pre-release comes before its release
      {"2.0.0", "2.0.0-rc.1", true},
      {"2.0.0-beta.11", "2.0.0-beta.2", true},  // numeric identifiers by value
      {"2.0.0-beta", "2.0.0-alpha", true},
      {"2.0.0-alpha.1", "2.0.0-alpha", true},       // more identifiers after equal ones
      {"2.0.0-alpha.beta", "2.0.0-alpha.1", true},  // words after numbers
      {"99999999999999999999.0", "1.0", false},     // out of range: no version
      // Texts that are not versions are never an update: an error page, words, blanks.
      {"<html>404 Not Found</html>", "0.1.1", false},
      {"", "0.1.1", false},
      {"v0.2.0", "0.1.1", false},
      {"0.2.0 beta", "0.1.1", false},
      {"0.2.0+build.5", "0.1.1", false},
      {"0..2", "0.1.1", false},
      {"0.2.", "0.1.1", false},
      {"0.2.0-", "0.1.1", false},
      {"0.2.0-beta.01", "0.1.1", false},
      // An installation recorded before versions were ordered is older than any version.
      {"0.0.1", "unbekannt", true},
      {"0.0.1", "0.1.0 (alt)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer)
        << c.offered << " against " << c.current;
  }
}

TEST(VersionOrder, EqualVersionsCompareEqual) {
  EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0.0"));
  EXPECT_EQ(*Version::parse("1.2.0-rc.1"), *Version::parse("1.2-rc.1"));
  EXPECT_NE(*Version::parse("1.2.0-rc.1"), *Version::parse("1.2.0"));
}

}  // namespace
}  // namespace selvor
