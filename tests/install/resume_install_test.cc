// download_and_install on a line that breaks off: the archive is continued where it stopped, within
// the run and in the next one, and what is installed is exactly the signed archive; a large
// archive is unpacked while it downloads, and only what the signed archive holds is installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "install/download_and_install.h"
#include "install/streamed_unpacking.h"
#include "net/partial_download.h"
#include "state/install_manifest.h"
#include "tests/net/faulty_file_server.h"
#include "tests/support/release_server.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FaultyFileServer;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;

constexpr char kArchive[] = "SelvorLite_windows.zip";
constexpr char kArchivePath[] = "/downloads/SelvorLite_windows.zip";
constexpr char kFileList[] = "SelvorLite_windows.manifest.json";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A game whose data does not compress, so the archive is about as large as the game.
std::map<std::string, std::string> game(std::size_t data_bytes) {
  return {{"version.txt", "2.0.0\n"},
          {"SelvorLite.x86_64", "#!/bin/sh\n"},
          {"data/world.pak", test::pattern_bytes(data_bytes)}};
}

void expect_installed(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    const std::string installed = read_text(folder / name);
    // Not EXPECT_EQ: a failure would print megabytes.
    EXPECT_TRUE(installed == content) << name << ": " << installed.size() << " bytes installed, "
                                      << content.size() << " in the archive";
  }
}

// The maker signs the release; the host that serves it breaks off.
class ResumeInstall : public testing::Test {
 protected:
  // With `file_list`, the signed list of the archive's files is published too, as tools/publish
  // does.
  void publish(const std::map<std::string, std::string>& files, bool file_list = false) {
    release_.put_game_version("2.0.0");
    for (const std::string name : {"version.txt", "version.txt.minisig"}) {
      host_.put("/downloads/" + name, read_text(release_.downloads() / name));
    }
    release_.put_zip(kArchive, files);
    archive_ = read_text(release_.downloads() / kArchive);
    host_.put(kArchivePath, archive_);
    host_.put(std::string(kArchivePath) + ".minisig",
              read_text(release_.downloads() / (std::string(kArchive) + ".minisig")));
    if (!file_list) return;
    const fs::path list = target_.path() / kFileList;
    test::run_or_throw(test::shell_quote(SELVOR_SOURCE_DIR "/tools/write-file-list") + " " +
                       test::shell_quote((release_.downloads() / kArchive).string()) + " 2.0.0 " +
                       test::shell_quote(list.string()));
    release_.put(kFileList, read_text(list));
    for (const std::string& name : {std::string(kFileList), kFileList + std::string(".minisig")}) {
      host_.put("/downloads/" + name, read_text(release_.downloads() / name));
    }
  }

  // The headless driver's download_and_install into folder_, with `home` as its home folder.
  std::string driver_command(const fs::path& home) {
    return "env HOME=" + test::shell_quote(home.string()) +
           " XDG_DATA_HOME= " + SELVOR_BUILD_DIR "/selvor-cli --base-url " +
           test::shell_quote(host_.url("/downloads")) + " --public-key " +
           test::shell_quote(release_.settings().release_public_key) + " download_and_install " +
           test::shell_quote("{\"installPath\":\"" + folder_.string() + "\"}");
  }

  Result<std::string> install() {
    return download_and_install(context_, folder_.string(), options_);
  }

  void continue_broken_run(bool file_list);

  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    for (const auto& event : context_.events()) {
      if (event.name == "download-status") texts.push_back(event.payload.get<std::string>());
    }
    return texts;
  }

  ReleaseServer release_;
  FaultyFileServer host_;
  TestContext context_{
      BuildSettings{host_.url("/downloads"), release_.settings().release_public_key}};
  TempDir target_;
  fs::path folder_ = target_.path() / "SelvorLite";
  net::TransferOptions options_{.stall_timeout = 1s, .retry_pause = 10ms};
  std::string archive_;
};

TEST_F(ResumeInstall, CutsAndAStallWithinOneRunInstallTheSignedArchive) {
  const auto files = game(3'000'000);
  publish(files);
  host_.cut_at(kArchivePath, 1);
  host_.cut_at(kArchivePath, archive_.size() / 2);
  host_.stall_at(kArchivePath, archive_.size() * 3 / 4, 10s);
  host_.cut_at(kArchivePath, archive_.size() - 1);

  const auto result = install();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "2.0.0");
  expect_installed(folder_, files);
  EXPECT_EQ(host_.bytes_sent(kArchivePath), archive_.size()) << "no byte of the archive twice";
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Verbindung unterbrochen — neuer Versuch in 1 s...",
                                      "Verbindung unterbrochen — neuer Versuch in 2 s...",
                                      "Verbindung unterbrochen — neuer Versuch in 4 s...",
                                      "Verbindung unterbrochen — neuer Versuch in 8 s...",
                                      "Wird entpackt..."}));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.json")) << "the record goes with the archive";
}

TEST_F(ResumeInstall, ABrokenRunIsContinuedByTheNextAndRecorded) { continue_broken_run(false); }

// A record that names only the broken download is no installation to update file by file: the
// archive is continued.
TEST_F(ResumeInstall, ABrokenFirstRunIsContinuedWhereTheServerListsTheFiles) {
  continue_broken_run(true);
}

void ResumeInstall::continue_broken_run(bool file_list) {
  const auto files = game(2'000'000);
  publish(files, file_list);
  for (const std::size_t cut : {100'000, 200'000, 300'000, 400'000, 500'000}) {
    host_.cut_at(kArchivePath, cut);
  }
  const auto broken = install();
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("Download-Fehler: ")) << broken.error();
  // The partial archive and its record belong to the installation, so removal takes them along.
  const auto recorded = read_install_manifest(folder_);
  ASSERT_TRUE(recorded.ok() && recorded.value().has_value());
  const std::vector<fs::path> expected{"_download_temp.json", "_download_temp.zip"};
  EXPECT_EQ(recorded.value().value(), expected);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files);
  EXPECT_EQ(host_.bytes_sent(kArchivePath), archive_.size());
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(), "bytes=500000-");
}

TEST_F(ResumeInstall, AResumedArchiveThatFailsItsSignatureStartsOverNextTime) {
  const auto files = game(1'000'000);
  publish(files);
  for (const std::size_t cut : {100'000, 200'000, 300'000, 400'000, 500'000}) {
    host_.cut_at(kArchivePath, cut);
  }
  ASSERT_FALSE(install().ok());
  // The rest now comes damaged under the same validator, so the pieces do not fit together.
  host_.damage(kArchivePath, 700'000);

  const auto damaged = install();
  EXPECT_EQ(damaged.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(), "bytes=500000-");
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.json"));
  EXPECT_FALSE(fs::exists(folder_ / "data")) << "nothing unpacked";

  host_.damage(kArchivePath, 700'000);  // repaired
  const auto repaired = install();
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(), "") << "the next run starts from byte 0";
  expect_installed(folder_, files);
}

TEST_F(ResumeInstall, TooLittleSpaceFailsBeforeTheFirstByte) {
  test::SmallTmpfs disk(4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  publish(game(6'000'000));
  folder_ = disk.path() / "SelvorLite";

  const auto result = install();

  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Nicht genug Speicherplatz: 6.0 MB benötigt, "))
      << result.error();
  EXPECT_TRUE(result.error().ends_with(" MB frei")) << result.error();
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.json"));
}

// The headless driver killed while it downloads, then started again: it continues the archive.
TEST_F(ResumeInstall, AKilledDriverResumesInItsNextRun) {
  const auto files = game(12'000'000);
  publish(files);
  host_.throttle(kArchivePath, 3'000'000);
  TempDir home;
  const std::string command = driver_command(home.path()) + " > /dev/null";

  const std::string exec_command = "exec " + command;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", exec_command.c_str(), nullptr);
    _exit(127);
  }
  // Until a good part is on the disk and recorded.
  const fs::path record = folder_ / "_download_temp.json";
  for (int i = 0; i < 3000; ++i) {
    const auto partial = net::load_partial_download(record);
    if (partial && partial->flushed > archive_.size() / 2) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::uint64_t sent_before = host_.bytes_sent(kArchivePath);
  ASSERT_LT(sent_before, archive_.size()) << "killed too late to show anything";

  host_.throttle(kArchivePath, 0);
  const int second = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(second));
  EXPECT_EQ(WEXITSTATUS(second), 0);
  expect_installed(folder_, files);
  const std::uint64_t sent_again = host_.bytes_sent(kArchivePath) - archive_.size();
  std::printf("killed after %llu of %zu bytes; sent again: %llu\n",
              static_cast<unsigned long long>(sent_before), archive_.size(),
              static_cast<unsigned long long>(sent_again));
  // At most what came in the last second before the kill (the record's flush interval), and
  // what was on its way.
  EXPECT_LT(sent_again, archive_.size() / 3);
}

// The headless driver gathers its events before writing them, but never holds them until it ends:
// a reader sees the first progress while the archive is still on its way, and the answer last.
TEST_F(ResumeInstall, TheDriverPrintsItsEventsWhileItRuns) {
  const auto files = game(6'000'000);
  publish(files);
  host_.throttle(kArchivePath, 3'000'000);
  TempDir home;
  FILE* out = popen(driver_command(home.path()).c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::vector<std::string> lines;
  std::uint64_t sent_at_first_progress = 0;
  std::array<char, 4096> line{};
  while (std::fgets(line.data(), line.size(), out) != nullptr) {
    lines.emplace_back(line.data());
    if (sent_at_first_progress == 0 &&
        lines.back().starts_with(R"({"event":"download-progress","payload":)")) {
      sent_at_first_progress = host_.bytes_sent(kArchivePath);
    }
  }
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(sent_at_first_progress, 0U);
  EXPECT_LT(sent_at_first_progress, archive_.size() / 2) << "the events came only at the end";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"ok\":\"2.0.0\"}\n");
  for (const std::string& text : lines) {
    EXPECT_TRUE(text.ends_with("}\n") && Json::accept(text)) << "a whole line: " << text;
  }
  expect_installed(folder_, files);
}

// A game whose archive is large enough to be unpacked while it downloads.
class StreamedInstall : public ResumeInstall {
 protected:
  static constexpr std::size_t kDataBytes = StreamedUnpacking::kMinimumLength + 2'000'000;

  // The archive is large and the machine may be busy: no transfer here should break off unasked.
  StreamedInstall() {
    options_.stall_timeout = 10s;
    publish(files_);
  }

  fs::path staged_data() const {
    return folder_ / kStagingFolderName / "new" / "data" / "world.pak";
  }

  const std::map<std::string, std::string> files_ = game(kDataBytes);
};

TEST_F(StreamedInstall, TheArchiveIsUnpackedWhileItDownloadsAndSentOnce) {
  // The download waits at three quarters of the archive: by then the data before it is unpacked.
  host_.stall_at(kArchivePath, archive_.size() * 3 / 4, 2s);
  std::uintmax_t unpacked_while_waiting = 0;
  std::thread watcher([&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (host_.bytes_sent(kArchivePath) < archive_.size() * 3 / 4 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    const auto waiting_ends = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < waiting_ends) {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(staged_data(), error);
      if (!error) unpacked_while_waiting = std::max(unpacked_while_waiting, size);
      std::this_thread::sleep_for(5ms);
    }
  });

  const auto result = install();
  watcher.join();

  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_GT(unpacked_while_waiting, kDataBytes / 2);
  EXPECT_LT(unpacked_while_waiting, kDataBytes);
  // The directory is read ahead with ranges; the archive itself comes once.
  EXPECT_LT(host_.bytes_sent(kArchivePath), archive_.size() + 100'000);
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
  EXPECT_EQ(statuses(), std::vector<std::string>{"Wird entpackt..."});
}

// Whatever the unpacking ahead met, the signed archive decides what is installed.
TEST_F(StreamedInstall, WhatTheDownloadDidNotBringIsNeverInstalled) {
  struct Case {
    const char* what;
    std::function<void(FaultyFileServer&, const std::string& archive)> host;
  };
  const std::vector<Case> cases{
      {"a host without ranges",
       [](FaultyFileServer& host, const std::string&) { host.ignore_ranges(true); }},
      {"ranges from a mirror whose directory names another file",
       [](FaultyFileServer& host, std::string archive) {
         const std::size_t name = archive.rfind("data/world.pak");
         archive.replace(name, 14, "data/worlx.pak");
         host.put_ranges(kArchivePath, std::move(archive));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    c.host(host_, archive_);

    const auto result = install();

    ASSERT_TRUE(result.ok()) << result.error();
    expect_installed(folder_, files_);
    EXPECT_FALSE(fs::exists(folder_ / "data" / "worlx.pak"));
    EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
    host_.ignore_ranges(false);
  }
}

TEST_F(StreamedInstall, AHostSlowToAnswerForTheDirectoryDoesNotHoldTheInstallationUp) {
  options_.stall_timeout = 30s;
  host_.stall_ranges(kArchivePath, 20s);
  const auto started = std::chrono::steady_clock::now();

  const auto result = install();

  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
}

TEST_F(StreamedInstall, AnArchiveThatFailsItsSignatureLeavesNothingUnpacked) {
  // The archive is whole and unpacks well, but the maker signed another one.
  release_.put_zip(kArchive, game(1000));
  host_.put(std::string(kArchivePath) + ".minisig",
            read_text(release_.downloads() / (std::string(kArchive) + ".minisig")));

  const auto result = install();

  EXPECT_EQ(result.error(), "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0)
      << "the folder holds nothing, no half-unpacked game either";
}

TEST_F(StreamedInstall, ABrokenDownloadLeavesNoHalfUnpackedGameAndIsContinued) {
  for (int fifth = 1; fifth <= 5; ++fifth) host_.cut_at(kArchivePath, archive_.size() * fifth / 6);

  const auto broken = install();

  ASSERT_FALSE(broken.ok());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{kInstallManifestName, "_download_temp.json",
                                            "_download_temp.zip"}));

  // The next run unpacks the part it keeps at once, and the rest as it comes.
  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_LT(host_.bytes_sent(kArchivePath), archive_.size() + 200'000);
}

}  // namespace
}  // namespace selvor
