// The launcher's self-update against an update server that holds old installers but not the
// release key: never backwards, never the same version again, never in a loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "launcher/launcher_update_check.h"
#include "launcher/update_launcher.h"
#include "tests/net/loopback_server.h"
#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

constexpr char kInstaller[] = "SelvorLauncher_Setup.exe";

class LauncherRollback : public testing::Test {
 protected:
  LauncherRollback() : context_(server_.settings()) {
    setenv("TMPDIR", tmp_.path().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  ~LauncherRollback() override { unsetenv("TMPDIR"); }  // NOLINT(concurrency-mt-unsafe)

  // Runs update_launcher; true when it ended the process after starting the installer.
  bool update(Status* result) {
    try {
      *result = update_launcher(context_);
      return false;
    } catch (const TestContext::ProcessEnded&) {
      return true;
    }
  }

  bool temp_folder_is_empty() const { return fs::is_empty(tmp_.path()); }

  TempDir tmp_;
  TempDir logs_;
  ReleaseServer server_;
  TestContext context_;
};

TEST_F(LauncherRollback, OnlyANewerSignedVersionIsAnUpdate) {
  const std::string own = build::kLauncherVersion;
  ASSERT_EQ(own, "0.1.1") << "the cases below are written for the launcher's own version";
  struct Case {
    std::string offered;
    bool update;
  };
  const std::vector<Case> cases = {
      {"0.2.0", true},  {"0.1.2", true},        {"0.1.1", false},      {"0.1.0", false},
      {"0.0.9", false}, {"0.2.0-beta.1", true}, {"0.1.1-rc.1", false}, {"neueste", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    server_.put_launcher_version(c.offered);
    const auto info = check_launcher_update(context_);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->update_available, c.update);
    EXPECT_EQ(info->latest_version, c.offered);
    EXPECT_EQ(info->current_version, own);
  }
}

// A 404 page or nothing at all as the launcher version: no update, and the page is told why.
TEST_F(LauncherRollback, AMissingOrUnsignedVersionFileIsNoUpdate) {
  const auto missing = check_launcher_update(context_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Server-Fehler: 404 Not Found");

  server_.put("launcher-version.txt", "0.9.0\n", /*sign=*/false);
  const auto unsigned_text = check_launcher_update(context_);
  ASSERT_FALSE(unsigned_text.ok());
  EXPECT_EQ(unsigned_text.error(),
            "Signaturprüfung fehlgeschlagen: Signaturdatei fehlt (Server-Fehler: 404 Not Found)");
}

// An old or the launcher's own installer, validly signed in its day, is refused before a byte of
// it is fetched: no silent downgrade, no reinstalling itself at every start.
TEST_F(LauncherRollback, AnInstallerThatIsNotNewerIsRefusedBeforeItsDownload) {
  for (const std::string version : {"0.1.0", "0.1.1"}) {
    SCOPED_TRACE(version);
    server_.put_launcher_version(version);
    server_.put(kInstaller, "#!/bin/sh\ntouch " + (logs_.path() / "started").string() + "\n");
    Status result;
    ASSERT_FALSE(update(&result)) << "the installer must not start";
    EXPECT_EQ(result.error(),
              "Signaturprüfung fehlgeschlagen: angebotene Version ist nicht neuer: " + version +
                  " (installiert: 0.1.1)");
    EXPECT_TRUE(temp_folder_is_empty());
    EXPECT_FALSE(fs::exists(logs_.path() / "started"));
  }
}

// An installer that does not install what it announced would bring the same offer back at the
// next start; that start offers nothing, and the one after it tries once more.
TEST_F(LauncherRollback, AnUpdateThatDidNotTakeIsNotOfferedAgainAtTheNextStart) {
  server_.put_launcher_version("0.2.0");
  server_.put(kInstaller, "#!/bin/sh\nexit 0\n");
  ASSERT_TRUE(check_launcher_update(context_)->update_available);
  Status result;
  ASSERT_TRUE(update(&result)) << result.error();

  // The next start: still 0.1.1, the same offer.
  const auto after_restart = check_launcher_update(context_);
  ASSERT_TRUE(after_restart.ok()) << after_restart.error();
  EXPECT_FALSE(after_restart->update_available);
  EXPECT_EQ(after_restart->latest_version, "0.2.0");

  const auto start_after = check_launcher_update(context_);
  ASSERT_TRUE(start_after.ok());
  EXPECT_TRUE(start_after->update_available);

  // A newer release than the one that failed is offered at once.
  ASSERT_TRUE(update(&result));
  server_.put_launcher_version("0.2.1");
  EXPECT_TRUE(check_launcher_update(context_)->update_available);
}

TEST(LauncherUpdateCheck, AnUnreachableServerFailsWithTheCheckPrefix) {
  TestContext context(
      BuildSettings{"http://127.0.0.1:" + std::to_string(test::closed_port()) + "/downloads", ""});
  const auto info = check_launcher_update(context);
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(info.error().starts_with("Launcher-Update-Check fehlgeschlagen: ")) << info.error();
}

}  // namespace
}  // namespace selvor
