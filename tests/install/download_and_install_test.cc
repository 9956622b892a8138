/*
 * Installs from a local release server into temporary folders and checks what a caller of
 * download_and_install can observe: the returned version or error text, the files left behind, the
 * stored settings and the emitted events. A test first publishes an archive, usually signed, then
 * installs and compares. The fixture keeps one server, context and target folder for the length of
 * a test, so several installs in a row build on each other's files, settings and events. The
 * refusal cases make their own set per case instead, to start from nothing.
 */
#include "install/download_and_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "state/settings_store.h"
#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

// download_and_install is given no archive name, so a release has to be published under this one
// to be found.
constexpr char kArchive[] = "SelvorLite_windows.zip";

// Binary mode keeps line endings as they are. A file that cannot be opened reads as an empty
// string, so compare against non-empty content to prove it exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folds runs of the same event into one name, because the number of progress events is not fixed:
// progress, progress, status gives two names. A name that returns after a different one is listed
// again, so the order stays checkable.
std::vector<std::string> event_names(const TestContext& context) {
  std::vector<std::string> names;
  for (const auto& event : context.events()) {
    if (names.empty() || names.back() != event.name) names.push_back(event.name);
  }
  return names;
}

class DownloadAndInstall : public testing::Test {
 protected:
  // Both folder levels are missing at first, so an install has to create them, and the path
  // contains a space.
  DownloadAndInstall()
      : context_(server_.settings()), folder_(target_.path() / "Selvor Games" / "SelvorLite") {}

  Result<std::string> install() { return download_and_install(context_, folder_.string()); }

  // Declaration order matters: context_ is built from server_'s settings and folder_ from
  // target_'s path, so each source must stand before its user.
  ReleaseServer server_;
  TestContext context_;
  TempDir target_;
  fs::path folder_;
};

TEST_F(DownloadAndInstall, InstallsRecordsAndAnnouncesTheVersion) {
  const std::string world(300'000, 'w');
  // The line ending after the version must be trimmed, as the result is compared with the bare
  // "0.2.0".
  server_.put_zip(kArchive, {{"version.txt", "0.2.0\r\n"},
                             {"SelvorLite.x86_64", "#!/bin/sh\n"},
                             {"data/world.pak", world}});

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "0.2.0");

  EXPECT_EQ(read_text(folder_ / "data" / "world.pak"), world);
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
  struct stat info {};
  ASSERT_EQ(stat((folder_ / "SelvorLite.x86_64").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "the game must be runnable after installation";

  const Settings settings = load_settings(context_);
  EXPECT_EQ(settings.install_path, folder_.string());
  EXPECT_EQ(settings.installed_version, "0.2.0");

  EXPECT_EQ(event_names(context_), (std::vector<std::string>{"download-progress", "download-status",
                                                             "download-complete"}));
  const auto events = context_.events();
  // Counted from the back: completion is last, the unpacking status second to last, the final
  // progress third to last. An additional event after the download would shift these indexes.
  EXPECT_EQ(events[events.size() - 2].payload, "Wird entpackt...");
  EXPECT_EQ(events.back().payload, "0.2.0");
  const Json& last_progress = events[events.size() - 3].payload;
  EXPECT_EQ(last_progress["downloaded"], fs::file_size(server_.downloads() / kArchive));
  EXPECT_EQ(last_progress["total"], last_progress["downloaded"]);
}

TEST_F(DownloadAndInstall, VersionFallsBackToTheFolderThenToDefault) {
  // This archive never carries a version.txt, so the later installs cannot overwrite the one
  // written into the folder by hand.
  server_.put_zip(kArchive, {{"SelvorLite.x86_64", "game"}});
  auto first = install();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), "0.1.0") << "no version.txt anywhere";

  // An update without version.txt over an installation that has one keeps reading the folder's.
  std::ofstream(folder_ / "version.txt") << "  0.3.1 \n";
  std::ofstream(folder_ / "savegame.dat") << "user data";
  auto second = install();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), "0.3.1");
  EXPECT_EQ(read_text(folder_ / "savegame.dat"), "user data");

  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the 0
  // and 4 would become part of \xfe. Neither 0xff nor 0xfe can occur in UTF-8.
  std::ofstream(folder_ / "version.txt") << "\xff\xfe"
                                            "0.4";
  auto third = install();
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third.value(), "0.1.0") << "a version.txt that is not UTF-8";
}

// publish is a plain function pointer, so a case's lambda can capture nothing and works on the
// server passed to it.
struct RefusedRelease {
  std::string name;
  void (*publish)(ReleaseServer&);
  std::string expected_error;
  // Only a signature that holds up until the file's own bytes are checked lets the archive come;
  // it is unpacked into the staging folder while its hash is finished, and thrown away.
  bool archive_fetched;
};

TEST_F(DownloadAndInstall, UntrustedArchivesAreNeverInstalled) {
  const std::vector<RefusedRelease> cases = {
      {"byte flipped after signing",
       [](ReleaseServer& s) {
         s.put_zip(kArchive, {{"version.txt", "9.9"}, {"SelvorLite.x86_64", "evil"}});
         // Opening for both reading and writing overwrites one byte in place; output mode alone
         // would empty the file. The signature still belongs to the bytes from before.
         std::fstream f(s.downloads() / kArchive, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(40);
         f.put('\x5a');
       },
       "Signaturprüfung fehlgeschlagen: Signatur ungültig", true},
      {"signed by another key",
       [](ReleaseServer& s) {
         // The false leaves the archive unsigned, so the stranger's signature is the one the
         // server offers.
         s.put_zip(kArchive, {{"version.txt", "9.9"}, {"SelvorLite.x86_64", "evil"}}, false);
         s.sign_with_stranger_key(kArchive);
       },
       "Signaturprüfung fehlgeschlagen: falscher Schlüssel", false},
      {"no signature published",
       [](ReleaseServer& s) {
         s.put_zip(kArchive, {{"version.txt", "9.9"}, {"SelvorLite.x86_64", "evil"}}, false);
       },
       "Signaturprüfung fehlgeschlagen: Signaturdatei fehlt (Server-Fehler: 404 Not Found)", false},
      {"garbled signature file",
       [](ReleaseServer& s) {
         s.put_zip(kArchive, {{"version.txt", "9.9"}, {"SelvorLite.x86_64", "evil"}});
         s.put(std::string(kArchive) + ".minisig", "untrusted comment: x\nnot base64 !!\n", false);
       },
       "Signaturprüfung fehlgeschlagen: Signaturdatei fehlerhaft", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseServer server;
    c.publish(server);
    TestContext context(server.settings());
    TempDir target;
    // The target folder exists beforehand and is itself the install folder, so the emptiness check
    // below covers whatever the install left.
    const auto result = download_and_install(context, target.path().string());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected_error);
    EXPECT_TRUE(fs::is_empty(target.path()))
        << "nothing installed, the staging folder cleared, the temporary archive gone";
    // Equal to default settings means that no version, no path and no unfinished folder was noted.
    EXPECT_EQ(load_settings(context), Settings{});
    const std::vector<std::string> expected_events =
        c.archive_fetched ? std::vector<std::string>{"download-progress", "download-status"}
                          : std::vector<std::string>{};
    EXPECT_EQ(event_names(context), expected_events);
  }
}

TEST_F(DownloadAndInstall, ABuildWithoutReleaseKeyRefusesEverything) {
  server_.put_zip(kArchive, {{"version.txt", "1.0"}});
  // The release itself is properly signed, which leaves the empty key as the reason for the
  // refusal.
  context_.mutable_settings().release_public_key.clear();
  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Signaturprüfung fehlgeschlagen: kein öffentlicher Schlüssel konfiguriert");
  EXPECT_FALSE(fs::exists(folder_ / "version.txt"));
}

TEST_F(DownloadAndInstall, FailuresLeaveTheRecordedInstallationAlone) {
  const Settings before{"/earlier/folder", "0.0.9"};
  ASSERT_TRUE(save_settings(context_, before).ok());

  // Missing archive beside its signature: the folder exists afterwards, no temporary file was made.
  server_.put_zip(kArchive, {{"version.txt", "1.0"}});
  // The signature stays on the server, so the install gets past fetching it and fails on the
  // archive itself.
  fs::remove(server_.downloads() / kArchive);
  auto missing = install();
  EXPECT_EQ(missing.error(), "Server-Fehler: 404 Not Found");
  EXPECT_TRUE(fs::is_directory(folder_));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));

  // A signed file that is no archive: the reader's error, the temporary archive stays.
  server_.put(kArchive, "<html><body>Wartungsarbeiten</body></html>");
  auto not_zip = install();
  EXPECT_TRUE(not_zip.error().starts_with("ZIP lesen fehlgeschlagen: ")) << not_zip.error();
  EXPECT_TRUE(fs::exists(folder_ / "_download_temp.zip"));

  // The folder cannot be made: its parent is a file.
  std::ofstream(target_.path() / "a-file") << "x";
  auto no_folder = download_and_install(context_, (target_.path() / "a-file" / "game").string());
  EXPECT_EQ(no_folder.error(), "Ordner erstellen fehlgeschlagen: Not a directory (os error 20)");

  // The recorded installation stays; the folder whose archive stays is noted to be continued.
  Settings expected = before;
  // This note stems from the second attempt. The third fails while making its folder and must not
  // replace the note with its own path.
  expected.unfinished_install_path = folder_.string();
  EXPECT_EQ(load_settings(context_), expected);
  // All three attempts share context_, so this covers the events of each.
  for (const auto& event : context_.events()) EXPECT_NE(event.name, "download-complete");
}

TEST_F(DownloadAndInstall, AnUnsavableRecordFailsTheInstallation) {
  server_.put_zip(kArchive, {{"version.txt", "1.0"}});
  // The data folder's parent is a file, so the settings cannot be written.
  const fs::path data = context_.app_data_dir();
  // The parent folders must exist, or the stream below could not create the file that takes the
  // data folder's place.
  fs::create_directories(data.parent_path());
  std::ofstream(data) << "in the way";

  const auto result = install();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Einstellungen speichern fehlgeschlagen: "))
      << result.error();
  // Completion may be announced only once the settings are saved, otherwise a listener would hear
  // of a version that is not on record.
  for (const auto& event : context_.events()) EXPECT_NE(event.name, "download-complete");
}

}  // namespace
}  // namespace selvor
