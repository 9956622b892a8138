// download_and_install against an update server that holds old releases but not the release key:
// it may serve any file that was ever signed, under any name, and replay old version statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "install/download_and_install.h"
#include "install/game_update_check.h"
#include "sign/accepted_statements.h"
#include "sign/version_statement.h"
#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

constexpr char kArchive[] = "SelvorLite_windows.zip";
constexpr char kList[] = "SelvorLite_windows.manifest.json";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReleaseRollback : public testing::Test {
 protected:
  ReleaseRollback() : context_(server_.settings()) {}

  // Writes a release of the game at `version` with tools/publish, as the maker does; its files
  // are kept aside until served.
  fs::path publish(const std::string& version) {
    const fs::path game = work_.path() / ("game-" + version);
    fs::create_directories(game / "data");
    std::ofstream(game / "version.txt") << version << "\n";
    std::ofstream(game / "SelvorLite.x86_64") << "#!/bin/sh\necho " << version << "\n";
    std::ofstream(game / "data" / "world.pak") << std::string(40'000, 'w') << version;
    std::ofstream(work_.path() / "Setup.exe") << "MZ installer";
    const fs::path out = work_.path() / ("release-" + version);
    test::run_or_throw(test::shell_quote(SELVOR_SOURCE_DIR "/tools/publish") + " --game " +
                       test::shell_quote(game.string()) + " --installer " +
                       test::shell_quote((work_.path() / "Setup.exe").string()) +
                       " --launcher-version 0.2.0 --secret-key " +
                       test::shell_quote(server_.secret_key_file().string()) + " --out " +
                       test::shell_quote(out.string()) + " >/dev/null");
    return out;
  }

  // Serves the named files of `release` (all of them when none are named).
  void serve(const fs::path& release, const std::vector<std::string>& names = {}) {
    for (const auto& entry : fs::directory_iterator(release)) {
      const std::string name = entry.path().filename().string();
      if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
        fs::copy_file(entry.path(), server_.downloads() / name,
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  Result<std::string> install() { return download_and_install(context_, folder_.string()); }

  // The signing time of the version file the launcher accepted last.
  std::int64_t newest_time() const {
    return sign::newest_accepted(sign::accepted_statements_file(context_.app_data_dir()),
                                 "version.txt");
  }

  bool downloaded_anything() const {
    const auto events = context_.events();
    return std::any_of(events.begin(), events.end(),
                       [](const test::RecordedEvent& e) { return e.name == "download-progress"; });
  }

  ReleaseServer server_;
  TestContext context_;
  TempDir work_;
  TempDir target_;
  fs::path folder_ = target_.path() / "SelvorLite";
};

TEST_F(ReleaseRollback, AnOldReleaseIsNeitherOfferedNorInstalledByEitherPath) {
  const fs::path old_release = publish("1.0.0");
  const fs::path new_release = publish("1.1.0");
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "changed-files path" : "full archive");
    fs::remove_all(folder_);
    fs::remove_all(context_.app_data_dir());
    serve(new_release);
    ASSERT_TRUE(install().ok());
    ASSERT_EQ(read_text(folder_ / "version.txt"), "1.1.0\n");

    serve(old_release);
    // The old statement as it was signed in its day, before the new one.
    server_.put_game_version("1.0.0", {.time = newest_time() - 3600});
    if (!with_list) {
      fs::remove(server_.downloads() / kList);
      fs::remove(server_.downloads() / (std::string(kList) + ".minisig"));
    }
    // The replayed statement was signed before the newest one this launcher saw: that alone
    // refuses it. A launcher that never saw the newer one (a fresh data folder) still refuses to
    // go back below the installed version.
    const auto offered = check_for_updates(context_);
    ASSERT_FALSE(offered.ok());
    fs::remove(sign::accepted_statements_file(context_.app_data_dir()));
    const auto fresh = check_for_updates(context_);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_FALSE(fresh->update_available);

    const auto rolled_back = install();
    ASSERT_FALSE(rolled_back.ok());
    EXPECT_EQ(rolled_back.error(),
              "Signaturprüfung fehlgeschlagen: angebotene Version ist nicht neuer: 1.0.0 "
              "(installiert: 1.1.0)");
    EXPECT_EQ(read_text(folder_ / "version.txt"), "1.1.0\n");
    EXPECT_EQ(read_text(folder_ / "SelvorLite.x86_64"), "#!/bin/sh\necho 1.1.0\n");
    EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
  }
}

TEST_F(ReleaseRollback, FilesOfAnotherReleaseOrUnderAnotherNameAreRefusedBeforeTheArchive) {
  const fs::path old_release = publish("1.0.0");
  const fs::path new_release = publish("1.1.0");
  struct Case {
    const char* name;
    std::function<void()> serve_it;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the new statement with the old archive and list",
       [&] {
         serve(new_release, {"version.txt", "version.txt.minisig"});
         serve(old_release, {kArchive, std::string(kArchive) + ".minisig", kList,
                             std::string(kList) + ".minisig"});
       },
       "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Version: 1.0.0"},
      {"the new statement and list with the old archive",
       [&] {
         serve(new_release);
         serve(old_release, {kArchive, std::string(kArchive) + ".minisig"});
       },
       "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Version: 1.0.0"},
      {"the installer served as the game archive",
       [&] {
         serve(new_release);
         fs::remove(server_.downloads() / kList);
         fs::copy_file(new_release / "SelvorLauncher_Setup.exe", server_.downloads() / kArchive,
                       fs::copy_options::overwrite_existing);
         fs::copy_file(new_release / "SelvorLauncher_Setup.exe.minisig",
                       server_.downloads() / (std::string(kArchive) + ".minisig"),
                       fs::copy_options::overwrite_existing);
       },
       "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Datei: "
       "SelvorLauncher_Setup.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    for (const auto& entry : fs::directory_iterator(server_.downloads())) fs::remove(entry.path());
    c.serve_it();
    const auto result = install();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(folder_ / "version.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
    EXPECT_FALSE(downloaded_anything()) << "refused before a byte of the archive came";
  }
}

// The list's own game_version must agree with the version its signature names.
TEST_F(ReleaseRollback, AListDescribingAnotherVersionIsRefused) {
  const fs::path release = publish("1.1.0");
  serve(release);
  std::string list = read_text(release / kList);
  const auto at = list.find("\"1.1.0\"");
  ASSERT_NE(at, std::string::npos);
  list.replace(at, 7, "\"1.0.0\"");
  server_.put(kList, list);  // signed for the release it is published with: 1.1.0

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Signaturprüfung fehlgeschlagen: Signatur gilt für eine andere Version: 1.0.0");
}

}  // namespace
}  // namespace selvor
