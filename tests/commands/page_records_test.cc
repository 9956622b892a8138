/*
 * Compares the JSON text of install and update records with the exact string expected for each.
 * Records are converted while the table is built, and the loop then only dumps them. As texts are
 * compared rather than parsed values, a change in key order or spacing fails the test.
 */
#include "commands/page_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvor {
namespace {

struct RecordCase {
  const char* name;
  Json record;
  std::string page_form;
};

// The bytes the page receives: keys in their order, null for an absent text, integers beyond
// 32 bits kept whole, UTF-8 left as it is.
TEST(PageRecords, JsonFormKeepsKeysInOrder) {
  // A missing path or version still has its key, but "unfinished" is left out altogether unless an
  // unfinished install is given. Backslashes and quotes inside a path come out escaped.
  const std::vector<RecordCase> cases = {
      {"nothing recorded", Json(InstallInfo{}),
       R"({"installed":false,"path":null,"version":null})"},
      {"folder without game", Json(InstallInfo{false, "/spiele/j\xC3\xBCrgen", std::nullopt}),
       "{\"installed\":false,\"path\":\"/spiele/j\xC3\xBCrgen\",\"version\":null}"},
      {"installed", Json(InstallInfo{true, R"(C:\Selvor "Lite")", "1.0.7"}),
       R"({"installed":true,"path":"C:\\Selvor \"Lite\"","version":"1.0.7"})"},
      {"download to continue",
       Json(InstallInfo{false, std::nullopt, std::nullopt,
                        UnfinishedInstall{"/g", 5000000000, 9000000000}}),
       R"({"installed":false,"path":null,"version":null,)"
       R"("unfinished":{"path":"/g","downloaded":5000000000,"total":9000000000}})"},
      {"no update", Json(net::UpdateInfo{false, "0.1.0", "0.1.0"}),
       R"({"update_available":false,"current_version":"0.1.0","latest_version":"0.1.0"})"},
      {"update", Json(net::UpdateInfo{true, "0.0.0", ""}),
       R"({"update_available":true,"current_version":"0.0.0","latest_version":""})"},
  };
  for (const auto& c : cases) {
    // The name goes into the failure message, since the loop does not stop at the first mismatch.
    EXPECT_EQ(c.record.dump(), c.page_form) << c.name;
  }
}

}  // namespace
}  // namespace selvor
