/*
 * Runs the launcher's self-update command against a local release server and checks what it
 * starts, what it reports and what it leaves on disk. The fixture points TMPDIR at a test folder,
 * so placement and cleanup can be read off that tree, while fake shell-script installers write to
 * a log in a second folder. A test first puts files on the server, then calls run, which turns the
 * context's process-ended exception into a bool; the log is read last, because the installer runs
 * on by itself. The final test goes through the command-line program in a child process instead.
 */
#include "launcher/update_launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/faulty_file_server.h"
#include "tests/support/release_server.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

// Two handlers below spell this name out in their paths, so they have to change together with it.
constexpr char kInstaller[] = "SelvorLauncher_Setup.exe";

// A missing file gives an empty string, which wait_for_text relies on while the log does not exist
// yet.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in installer that notes every start with its arguments in `log`.
std::string fake_installer(const fs::path& log) {
  // Each start appends one line with a bar after every argument: a single start with /S leaves
  // "/S|" and a newline, and a second start would add a second line.
  return "#!/bin/sh\nprintf '%s|' \"$@\" >> " + test::shell_quote(log.string()) + "\necho >> " +
         test::shell_quote(log.string()) + "\n";
}

// The installer runs on by itself and writes its line in two steps: wait for the whole line.
std::string wait_for_text(const fs::path& file) {
  // Gives up after 500 waits of 10 ms, about five seconds, and returns whatever is there, so a
  // failed comparison shows the partial text.
  for (int i = 0; i < 500 && !read_text(file).ends_with('\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_text(file);
}

std::vector<std::string> status_texts(const TestContext& context) {
  std::vector<std::string> texts;
  for (const auto& event : context.events()) {
    EXPECT_EQ(event.name, "launcher-update-status");
    texts.push_back(event.payload.get<std::string>());
  }
  return texts;
}

TEST(LauncherProgressText, PercentIsCutAndHeldSpeedHasOneDecimal) {
  struct Case {
    std::uint64_t downloaded, total;
    double speed;
    std::string expected;
  };
  // 999 of 1000 is 99.9 percent and is cut to 99, while the speed is rounded, 3.46 to 3.5. A total
  // of 0 gives 0% instead of a division by zero, and more than the total is not capped at 100. The
  // last case is held at 4294967295, the largest 32-bit unsigned value.
  const std::vector<Case> cases = {
      {999, 1000, 3.46, "Launcher-Update: 99%  (3.5 MB/s)"},
      {1000, 1000, 12.0, "Launcher-Update: 100%  (12.0 MB/s)"},
      {500, 0, 0.0, "Launcher-Update: 0%  (0.0 MB/s)"},
      {420, 1000, 0.04, "Launcher-Update: 42%  (0.0 MB/s)"},
      {3000, 1000, 1.0, "Launcher-Update: 300%  (1.0 MB/s)"},
      {std::uint64_t{1} << 62, 1, 1.0, "Launcher-Update: 4294967295%  (1.0 MB/s)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_progress_text(c.downloaded, c.total, c.speed), c.expected);
  }
}

class UpdateLauncher : public testing::Test {
 protected:
  UpdateLauncher() : context_(server_.settings()) {
    // The installer goes to a private folder inside the temporary folder; keep it inside the test.
    setenv("TMPDIR", tmp_.path().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  // Without this, later tests in the same process would still be pointed at this test's folder.
  ~UpdateLauncher() override { unsetenv("TMPDIR"); }  // NOLINT(concurrency-mt-unsafe)

  // Runs the command; true when it ended the process (as it does after starting the installer).
  bool run(Status* result) {
    // The result is written only when the command returns; after a process end it keeps its former
    // value.
    try {
      *result = update_launcher(context_);
      return false;
    } catch (const TestContext::ProcessEnded& ended) {
      EXPECT_EQ(ended.code, 0);
      return true;
    }
  }

  // The installers the command left in its private folders.
  std::vector<fs::path> installers() const {
    std::vector<fs::path> found;
    // The search is recursive because the installer lies in a private folder below TMPDIR, not
    // directly in it.
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
      if (entry.path().filename() == kInstaller) found.push_back(entry.path());
    }
    return found;
  }

  // The order of these members matters: context_ is built from the settings of server_, so server_
  // must be declared before it.
  TempDir tmp_;
  TempDir logs_;
  ReleaseServer server_;
  TestContext context_;
};

TEST_F(UpdateLauncher, StartsTheSignedInstallerSilentlyAndEnds) {
  const fs::path log = logs_.path() / "installer.log";
  // The script ends in a shell comment of 200,000 characters, which makes the download larger
  // without changing what the script does.
  server_.put(kInstaller, fake_installer(log) + "# " + std::string(200'000, 'x') + "\n");
  Status result;
  ASSERT_TRUE(run(&result)) << result.error();
  EXPECT_EQ(wait_for_text(log), "/S|\n") << "started once, with exactly \"/S\"";

  const auto texts = status_texts(context_);
  // The first text, at least one progress text and the last one; this also keeps the index size()
  // - 2 below in range.
  ASSERT_GE(texts.size(), 3U);
  EXPECT_EQ(texts.front(), "Launcher wird heruntergeladen...");
  EXPECT_EQ(texts.back(), "Launcher wird installiert...");
  // The bounds leave out the first and last texts, so everything between them must be progress.
  for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
    EXPECT_TRUE(texts[i].starts_with("Launcher-Update: ")) << texts[i];
  }
  EXPECT_TRUE(texts[texts.size() - 2].starts_with("Launcher-Update: 100%  ("))
      << texts[texts.size() - 2];

  // After a successful start the installer stays in place, since it is still running when the
  // launcher ends.
  const auto placed = installers();
  ASSERT_EQ(placed.size(), 1U);
  const auto permissions = fs::status(placed[0].parent_path()).permissions();
  EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
      << "the installer's folder belongs to the user alone";
}

TEST_F(UpdateLauncher, NothingUntrustedIsStarted) {
  const fs::path log = logs_.path() / "installer.log";
  struct Case {
    std::string name;
    bool signed_by_maker;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"unsigned", false,
            "Signaturprüfung fehlgeschlagen: Signaturdatei fehlt (Server-Fehler: 404 Not Found)"},
           {"signed by a stranger", false, "Signaturprüfung fehlgeschlagen: falscher Schlüssel"}}) {
    SCOPED_TRACE(c.name);
    // Neither case gets the maker's signature. The removal clears a signature left by the round
    // before and does nothing if there is none; it must come before the stranger signs, or it
    // would delete that signature too.
    server_.put(kInstaller, fake_installer(log), c.signed_by_maker);
    fs::remove(server_.downloads() / (std::string(kInstaller) + ".minisig"));
    if (c.name == "signed by a stranger") server_.sign_with_stranger_key(kInstaller);
    Status result;
    ASSERT_FALSE(run(&result));
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_TRUE(installers().empty()) << "the refused installer is deleted";
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << "and its private folder with it";
  }
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(UpdateLauncher, FailuresKeepTheLauncherRunning) {
  // Signed, then gone from the server.
  server_.put(kInstaller, "installer");
  // Only the installer goes and its signature stays, so the 404 reported is the installer's own,
  // without the prefix of a signature failure.
  fs::remove(server_.downloads() / kInstaller);
  Status missing;
  ASSERT_FALSE(run(&missing));
  EXPECT_EQ(missing.error(), "Server-Fehler: 404 Not Found");
  EXPECT_EQ(status_texts(context_), std::vector<std::string>{"Launcher wird heruntergeladen..."});
  EXPECT_TRUE(installers().empty()) << "no file on a 404";
  EXPECT_TRUE(fs::is_empty(tmp_.path())) << "no private folder left behind";

  // Signed, but no program the system can start.
  server_.put(kInstaller, std::string("\x7f"
                                      "ELF garbage",
                                      12));
  Status not_a_program;
  // Here the download and the signature check succeed and only the start fails, with Linux's error
  // 8, ENOEXEC. The command must then return its error instead of ending the process.
  ASSERT_FALSE(run(&not_a_program));
  EXPECT_EQ(not_a_program.error(),
            "Installer starten fehlgeschlagen: Exec format error (os error 8)");
  EXPECT_TRUE(fs::is_empty(tmp_.path())) << "the installer that did not start is gone";
}

TEST_F(UpdateLauncher, ACutConnectionLeavesNothingInTheTemporaryFolder) {
  // Its signature is published; the installer itself comes from the handler below.
  server_.put(kInstaller, "installer");
  fs::remove(server_.downloads() / kInstaller);
  server_.http().server().Get("/downloads/SelvorLauncher_Setup.exe",
                              [](const httplib::Request&, httplib::Response& response) {
                                // The response announces 100,000 bytes. The calls at offsets 0 and
                                // 20,000 send a piece each, and the one at 40,000 gives up, so the
                                // client is left 60,000 bytes short.
                                response.set_content_provider(
                                    100'000, "application/octet-stream",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= 40'000) return false;  // hang up
                                      const std::string piece(20'000, 'p');
                                      sink.write(piece.data(), piece.size());
                                      return true;
                                    });
                              });
  Status result;
  ASSERT_FALSE(run(&result));
  EXPECT_TRUE(result.error().starts_with("Download-Fehler: ")) << result.error();
  EXPECT_TRUE(fs::is_empty(tmp_.path())) << "neither the partial installer nor its folder stays";
}

TEST_F(UpdateLauncher, AnInstallerOverItsCeilingIsRefusedAtItsHead) {
  server_.put(kInstaller, "installer");
  fs::remove(server_.downloads() / kInstaller);
  // It announces 600 MiB; not one of them is written.
  server_.http().server().Get("/downloads/SelvorLauncher_Setup.exe",
                              [](const httplib::Request&, httplib::Response& response) {
                                // 600 MiB is 629,145,600 bytes, above the limit of 536,870,912
                                // (512 MiB) named in the error, so the announced length alone is
                                // enough to refuse it.
                                response.set_content_provider(
                                    std::size_t{600} << 20, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      const std::string piece(64 * 1024, 'p');
                                      return sink.write(piece.data(), piece.size());
                                    });
                              });
  Status result;
  ASSERT_FALSE(run(&result));
  EXPECT_EQ(result.error(), "Download-Fehler: Antwort größer als erlaubt (536870912 Bytes)");
  // No progress text follows the first one, which shows that the refusal came before any of the
  // body was counted.
  EXPECT_EQ(status_texts(context_), std::vector<std::string>{"Launcher wird heruntergeladen..."});
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

TEST_F(UpdateLauncher, AStalledInstallerDownloadBreaksOff) {
  server_.put(kInstaller, std::string(300'000, 'i'));
  test::FaultyFileServer host;
  const std::string path = std::string("/downloads/") + kInstaller;
  // The host gets the same bytes and the genuine signature, so the stall is the only thing that
  // can make this download fail.
  host.put(path, read_text(server_.downloads() / kInstaller));
  host.put(path + ".minisig",
           read_text(server_.downloads() / (std::string(kInstaller) + ".minisig")));
  // The pause of 10 seconds is far longer than the timeout of 1 second passed below, so the client
  // has to give up first.
  host.stall_at(path, 100'000, std::chrono::seconds(10));
  // Combines the stalling host's address with the release server's public key, which the copied
  // signature belongs to.
  TestContext context(BuildSettings{host.url("/downloads"), server_.settings().release_public_key});

  const Status result = update_launcher(context, {.stall_timeout = std::chrono::seconds(1)});

  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Download-Fehler: ")) << result.error();
  // A single request with an empty range means the file was asked for once, from its start; a
  // resumed download would add a second entry.
  EXPECT_EQ(host.ranges_asked(path), std::vector<std::string>{""}) << "no retry for the installer";
  EXPECT_TRUE(installers().empty()) << "the partial installer is gone";
}

// Through the headless driver: the process is gone with exit code 0 right after the start.
TEST(UpdateLauncherDriver, EndsTheProcessWithZero) {
  ReleaseServer server;
  TempDir dir;
  const fs::path log = dir.path() / "installer.log";
  server.put(kInstaller, fake_installer(log));
  // TMPDIR is set for the child alone. The values are quoted because the line goes through a
  // shell.
  const std::string command =
      "TMPDIR=" + test::shell_quote(dir.path().string()) + " " +
      SELVOR_BUILD_DIR "/selvor-cli --base-url " +
      test::shell_quote(server.settings().download_base_url) + " --public-key " +
      test::shell_quote(server.settings().release_public_key) + " update_launcher > " +
      test::shell_quote((dir.path() / "out").string());
  const int status = std::system(command.c_str());
  // std::system returns a wait status, and WEXITSTATUS has a meaning only if the child exited
  // normally and was not ended by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wait_for_text(log), "/S|\n");
  const std::string out = read_text(dir.path() / "out");
  // The last event must be in the output as a whole line, so it has to be flushed before the
  // process ends.
  EXPECT_TRUE(out.ends_with(
      "{\"event\":\"launcher-update-status\",\"payload\":\"Launcher wird installiert...\"}\n"))
      << out;
}

}  // namespace
}  // namespace selvor
