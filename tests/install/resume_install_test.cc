// download_and_install on a line that breaks off: the archive is continued where it stopped, within
// the run and in the next one, and what is installed is exactly the signed archive; a large
// archive is unpacked while it downloads, and only what the signed archive holds is installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

#include "core/background.h"
#include "core/json.h"
#include "install/download_and_install.h"
#include "install/streamed_unpacking.h"
#include "install/unfinished_install.h"
#include "net/partial_download.h"
#include "state/install_record.h"
#include "state/settings_store.h"
#include "tests/net/faulty_file_server.h"
#include "tests/sign/signing_fixture.h"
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

// The longest a test holds the host back while it waits to see something happen. Only a guard
// against waiting for ever: what the test asserts comes from the order it controls, never from how
// fast anything went. Where a transfer must wait out a hold, its stall time-out goes beyond this.
constexpr auto kHoldGuard = 2min;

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
    release_.put_zip(kArchive, files);
    host_published(file_list);
  }

  // Publishes an archive that names the data and the version twice, each later copy shorter,
  // with its local records in the reverse of its directory's order (written by Python's zipfile),
  // the first copy of the data `data_bytes` long. Answers what the install folder must hold: the
  // last copies.
  std::map<std::string, std::string> publish_names_twice(std::size_t data_bytes) {
    const std::vector<std::pair<std::string, std::string>> directory{
        {"data/world.pak", test::pattern_bytes(data_bytes)},
        {"version.txt", "1.0.0, the first copy, longer than the last\n"},
        {"SelvorLite.x86_64", "#!/bin/sh\n"},
        {"data/world.pak", "the last copy\n"},
        {"version.txt", "2.0.0\n"}};
    const fs::path sources = target_.path() / "sources";
    fs::create_directories(sources);
    std::string members;
    for (std::size_t i = 0; i < directory.size(); ++i) {
      const fs::path source = sources / std::to_string(i);
      test::write_file(source, directory[i].second);
      members += " " + test::shell_quote(directory[i].first + "=" + source.string());
    }
    const fs::path archive = target_.path() / kArchive;
    test::run_or_throw("python3 " +
                       test::shell_quote(SELVOR_SOURCE_DIR "/tests/install/write_reversed_zip.py") +
                       " " + test::shell_quote(archive.string()) + members);
    release_.put_game_version("2.0.0");
    release_.put(kArchive, read_text(archive));
    host_published(false);
    return {directory.begin() + 2, directory.end()};
  }

  // Serves what the release server publishes from the faulty host.
  void host_published(bool file_list) {
    for (const std::string name : {"version.txt", "version.txt.minisig"}) {
      host_.put("/downloads/" + name, read_text(release_.downloads() / name));
    }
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
  host_.stall_at(kArchivePath, archive_.size() * 3 / 4, kHoldGuard);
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
  const auto recorded = read_install_record(folder_);
  ASSERT_TRUE(recorded.ok() && recorded.value().has_value());
  const std::vector<fs::path> expected{"_download_temp.json", "_download_temp.zip"};
  EXPECT_EQ(recorded.value().value(), expected);

  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files);
  EXPECT_EQ(host_.bytes_sent(kArchivePath), archive_.size());
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(), "bytes=500000-");
}

// The player pauses while the host is still sending: the transfer stops without a retry, keeps its
// bytes, and the folder is offered as an installation to continue, also to a later start; going on
// asks for the rest alone and ends the offer.
TEST_F(ResumeInstall, APausedDownloadIsKeptOfferedAndContinuedFromWhereItStopped) {
  const auto files = game(6'000'000);
  publish(files);
  const std::uint64_t held_at = archive_.size() / 2;
  host_.stall_at(kArchivePath, held_at, kHoldGuard);
  options_.stall_timeout = 2 * kHoldGuard;
  std::atomic<bool> pause{false};
  options_.cancelled = &pause;
  std::thread player([&] {
    for (const auto guard = std::chrono::steady_clock::now() + kHoldGuard;
         host_.bytes_sent(kArchivePath) < held_at && std::chrono::steady_clock::now() < guard;) {
      std::this_thread::sleep_for(5ms);
    }
    pause = true;
  });
  const auto paused = install();
  player.join();

  EXPECT_EQ(paused.error(), "Download pausiert");
  EXPECT_EQ(host_.ranges_asked(kArchivePath).size(), 1U) << "a pause is no break to retry";
  EXPECT_EQ(load_settings(context_).unfinished_install_path, folder_.string());
  const auto offered = find_unfinished_install(context_);
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->path, folder_.string());
  EXPECT_EQ(offered->total, archive_.size());
  EXPECT_GT(offered->downloaded, 0U);
  EXPECT_LE(offered->downloaded, held_at);

  host_.end_stalls(kArchivePath);
  pause = false;
  const auto continued = install();

  ASSERT_TRUE(continued.ok()) << continued.error();
  expect_installed(folder_, files);
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(),
            "bytes=" + std::to_string(offered->downloaded) + "-");
  EXPECT_FALSE(find_unfinished_install(context_).has_value());
  EXPECT_EQ(load_settings(context_).unfinished_install_path, std::nullopt);
  EXPECT_EQ(load_settings(context_).install_path, folder_.string());
}

// Only a folder the settings name, with a partial archive and a record that can be continued, is
// offered.
TEST_F(ResumeInstall, NothingIsOfferedWithoutAPartialArchiveToContinue) {
  publish(game(1'000'000));
  EXPECT_FALSE(find_unfinished_install(context_).has_value()) << "nothing begun";
  for (const std::size_t cut : {100'000, 200'000, 300'000, 400'000, 500'000}) {
    host_.cut_at(kArchivePath, cut);
  }
  const auto broken = install();
  ASSERT_FALSE(broken.ok());
  ASSERT_TRUE(find_unfinished_install(context_).has_value()) << broken.error();

  fs::remove(folder_ / "_download_temp.zip");
  EXPECT_FALSE(find_unfinished_install(context_).has_value()) << "the archive is gone";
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
  // The host holds the second half back; the driver is killed once all before it is recorded.
  const std::uint64_t held_at = archive_.size() / 2;
  host_.stall_at(kArchivePath, held_at, kHoldGuard);
  TempDir home;
  const std::string command = driver_command(home.path()) + " > /dev/null";

  const std::string exec_command = "exec " + command;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", exec_command.c_str(), nullptr);
    _exit(127);
  }
  // The record is flushed about once a second while the download goes on.
  const fs::path record = folder_ / "_download_temp.json";
  std::uint64_t recorded = 0;
  for (const auto guard = std::chrono::steady_clock::now() + kHoldGuard;
       recorded < held_at && std::chrono::steady_clock::now() < guard;) {
    const auto partial = net::load_partial_download(record);
    if (partial) recorded = partial->flushed;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(recorded, held_at) << "the record never named what had come";
  ASSERT_EQ(host_.bytes_sent(kArchivePath), held_at);

  const int second = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(second));
  EXPECT_EQ(WEXITSTATUS(second), 0);
  expect_installed(folder_, files);
  EXPECT_EQ(host_.ranges_asked(kArchivePath).back(), "bytes=" + std::to_string(held_at) + "-");
  EXPECT_EQ(host_.bytes_sent(kArchivePath), archive_.size()) << "no byte of the archive twice";
}

// The headless driver gathers its events before writing them, but never holds them until it ends:
// a reader sees the first progress while the archive is still on its way, and the answer last.
TEST_F(ResumeInstall, TheDriverPrintsItsEventsWhileItRuns) {
  const auto files = game(6'000'000);
  publish(files);
  // The host holds the second half back until the test has read a progress event.
  const std::uint64_t held_at = archive_.size() / 2;
  host_.stall_at(kArchivePath, held_at, kHoldGuard);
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
      host_.end_stalls(kArchivePath);
    }
  }
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(sent_at_first_progress, 0U);
  EXPECT_LE(sent_at_first_progress, held_at) << "the events came only at the end";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"ok\":\"2.0.0\"}\n");
  for (const std::string& text : lines) {
    EXPECT_TRUE(text.ends_with("}\n") && Json::accept(text)) << "a whole line: " << text;
  }
  expect_installed(folder_, files);
}

// Entries that name the same file: the last in the directory is installed, also where its data
// comes first.
TEST_F(ResumeInstall, OfFilesNamedTwiceTheLastCopiesAreInstalled) {
  const auto last_copies = publish_names_twice(3'000'000);

  const auto result = install();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "2.0.0");
  expect_installed(folder_, last_copies);
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
  EXPECT_FALSE(fs::exists(folder_ / "_download_temp.zip"));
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

  // What an installation did while the host held the last quarter of the archive back.
  struct HeldInstall {
    Result<std::string> result;
    std::uintmax_t unpacked_while_held;  // bytes of the data in the staging folder
  };

  // Installs while the host holds the last quarter of the archive back until the test has seen
  // more than half of the data unpacked; the download waits for it.
  HeldInstall install_holding_the_last_quarter() {
    options_.stall_timeout = 2 * kHoldGuard;
    const std::uint64_t held_at = archive_.size() * 3 / 4;
    host_.stall_at(kArchivePath, held_at, kHoldGuard);
    std::uintmax_t unpacked = 0;
    std::thread watcher([&] {
      const auto guard = std::chrono::steady_clock::now() + kHoldGuard;
      while (host_.bytes_sent(kArchivePath) < held_at && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(5ms);
      }
      while (unpacked <= kDataBytes / 2 && std::chrono::steady_clock::now() < guard) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(staged_data(), error);
        if (!error) unpacked = size;
        std::this_thread::sleep_for(5ms);
      }
      host_.end_stalls(kArchivePath);
    });
    auto result = install();
    watcher.join();
    return {std::move(result), unpacked};
  }

  const std::map<std::string, std::string> files_ = game(kDataBytes);
};

TEST_F(StreamedInstall, TheArchiveIsUnpackedWhileItDownloadsAndSentOnce) {
  const auto [result, unpacked_while_held] = install_holding_the_last_quarter();

  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_GT(unpacked_while_held, kDataBytes / 2);
  EXPECT_LT(unpacked_while_held, kDataBytes);
  // The directory is read ahead with ranges; the archive itself comes once.
  EXPECT_LT(host_.bytes_sent(kArchivePath), archive_.size() + 100'000);
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
  EXPECT_EQ(statuses(), std::vector<std::string>{"Wird entpackt..."});
}

// Files named twice, unpacked while they download: the last copies in the directory are
// installed, although their data comes first.
TEST_F(StreamedInstall, OfFilesNamedTwiceTheLastCopiesAreInstalled) {
  // The first copy of the data is the large one.
  const auto last_copies = publish_names_twice(kDataBytes);

  const auto [result, unpacked_while_held] = install_holding_the_last_quarter();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "2.0.0");
  EXPECT_GT(unpacked_while_held, kDataBytes / 2);
  expect_installed(folder_, last_copies);
  EXPECT_LT(host_.bytes_sent(kArchivePath), archive_.size() + 100'000);
  EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));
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
  // The host answers no Range request before the installation has ended, and the directory's
  // requests never give up: an installation that waited for the directory would fetch it once the
  // guard is over, and only then end.
  options_.stall_timeout = 2 * kHoldGuard;
  host_.stall_ranges(kArchivePath, kHoldGuard);

  const auto result = install();

  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_EQ(host_.bytes_sent(kArchivePath), archive_.size())
      << "the installation waited for the directory";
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

TEST_F(StreamedInstall, WithoutAThreadTheInstallationFailsWithOneTextAndALaterOneSucceeds) {
  struct Case {
    const char* refused;
    int started_first;  // threads the installation starts before the refused one
  };
  for (const Case& c : {Case{"the signature's hash", 0}, Case{"the unpacking beside it", 1}}) {
    SCOPED_TRACE(c.refused);
    refuse_thread_for_testing(c.started_first);
    const auto refused = install();
    EXPECT_EQ(refused.error(), kNoThreadText);
    EXPECT_FALSE(fs::exists(folder_ / "version.txt"));
    EXPECT_FALSE(fs::exists(folder_ / kStagingFolderName));

    const auto result = install();
    ASSERT_TRUE(result.ok()) << result.error();
    expect_installed(folder_, files_);
    fs::remove_all(folder_);
  }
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
  EXPECT_EQ(left, (std::vector<std::string>{kInstallRecordName, "_download_temp.json",
                                            "_download_temp.zip"}));

  // The next run unpacks the part it keeps at once, and the rest as it comes.
  const auto result = install();
  ASSERT_TRUE(result.ok()) << result.error();
  expect_installed(folder_, files_);
  EXPECT_LT(host_.bytes_sent(kArchivePath), archive_.size() + 200'000);
}

}  // namespace
}  // namespace selvor
