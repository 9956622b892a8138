// Updates through download_and_install that never leave a broken game: the new files are unpacked
// into a staging folder and moved into place only when all of them are there. Real signed archives
// from a loopback update server; real full disks on a small tmpfs; a real kill of selvor-cli.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "install/download_and_install.h"
#include "state/install_record.h"
#include "state/settings_store.h"
#include "tests/support/release_server.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/test_context.h"

extern char** environ;

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::ReleaseServer;
using test::TempDir;
using test::TestContext;
using Files = std::map<std::string, std::string>;

constexpr char kArchive[] = "SelvorLite_windows.zip";
constexpr char kTemporaryArchive[] = "_download_temp.zip";
constexpr char kDownloadRecord[] = "_download_temp.json";

const Files kOld = {{"version.txt", "1.0\n"},
                    {"SelvorLite.x86_64", "#!/bin/sh\necho 1.0\n"},
                    {"data/world.pak", "world of 1.0"},
                    {"data/retired.pak", "only in 1.0"}};
const Files kNew = {{"version.txt", "2.0\n"},
                    {"SelvorLite.x86_64", "#!/bin/sh\necho 2.0\n"},
                    {"data/world.pak", "world of 2.0"},
                    {"data/extra/new.pak", "only in 2.0"}};
// What the player and the game put into the install folder themselves.
const Files kUserFiles = {{"saves/slot1.sav", "level 7"}, {"data/user-mod.pak", "a mod"}};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Files with(Files files, const Files& more) {
  files.insert(more.begin(), more.end());
  return files;
}

// Every file below `folder` with its content, but the install record, the kept archive with its
// download record and what a killed run left in the staging folder: what the player finds.
Files files_in(const fs::path& folder) {
  Files files;
  for (auto entry = fs::recursive_directory_iterator(folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().lexically_relative(folder).generic_string();
    if (name == kStagingFolderName) entry.disable_recursion_pending();
    if (!entry->is_regular_file() || name == kInstallRecordName || name == kTemporaryArchive ||
        name == kDownloadRecord) {
      continue;
    }
    files[name] = read_text(entry->path());
  }
  return files;
}

std::set<std::string> recorded(const fs::path& folder) {
  auto entries = read_install_record(folder);
  std::set<std::string> names;
  if (entries && *entries) {
    for (const auto& entry : **entries) names.insert(entry.generic_string());
  }
  return names;
}

void write_files(const fs::path& folder, const Files& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << content;
  }
}

bool runnable(const fs::path& game) {
  struct stat info {};
  return stat(game.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

// Publishes `files` as the signed release, with the bytes of `entry` corrupted after packing, so
// that the signature holds but the entry's checksum does not.
void put_with_corrupt_entry(ReleaseServer& server, const Files& files, const std::string& entry) {
  server.put_zip(kArchive, files, false);
  std::string bytes = read_text(server.downloads() / kArchive);
  const auto at = bytes.find(files.at(entry));  // short entries are stored, not compressed
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  server.put(kArchive, bytes);
}

// One launcher with its own update server and install folder, below `base` when given (a small
// tmpfs for the cases that fill the disk).
class Installation {
 public:
  explicit Installation(const fs::path& base = {})
      : context_(server_.settings()),
        folder_((base.empty() ? target_.path() : base) / "SelvorLite") {}

  ReleaseServer& server() { return server_; }
  TestContext& context() { return context_; }
  const fs::path& folder() const { return folder_; }
  Result<std::string> install() { return download_and_install(context_, folder_.string()); }

  // Installs version 1.0 and puts the player's files beside it.
  void install_old_version() {
    server_.put_zip(kArchive, kOld);
    const auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    write_files(folder_, kUserFiles);
  }

  // After a failed update: version 1.0 complete and startable, the player's files there, the
  // recorded installation as before and the folder noted to be continued (by the headless driver
  // in its own data folder when it was killed), the verified archive kept and recorded, no
  // staging folder (but after a kill, which the next attempt clears up).
  void expect_old_version_intact(bool killed = false) {
    EXPECT_EQ(files_in(folder_), with(kOld, kUserFiles));
    EXPECT_TRUE(runnable(folder_ / "SelvorLite.x86_64"));
    const std::optional<std::string> noted =
        killed ? std::nullopt : std::optional<std::string>(folder_.string());
    EXPECT_EQ(load_settings(context_), (Settings{folder_.string(), "1.0", noted}));
    EXPECT_EQ(read_text(folder_ / kTemporaryArchive), read_text(server_.downloads() / kArchive));
    EXPECT_TRUE(recorded(folder_).contains(kTemporaryArchive));
    EXPECT_TRUE(recorded(folder_).contains(kDownloadRecord));
    EXPECT_EQ(fs::exists(folder_ / kStagingFolderName), killed);
    int completions = 0;
    for (const auto& event : context_.events()) completions += event.name == "download-complete";
    EXPECT_EQ(completions, 1) << "only the first installation completed";
  }

 private:
  ReleaseServer server_;
  TestContext context_;
  TempDir target_;
  fs::path folder_;
};

TEST(StagedUpdate, ReplacesTheGameRemovesRetiredFilesAndKeepsThePlayers) {
  Installation game;
  game.install_old_version();

  game.server().put_zip(kArchive, kNew);
  auto updated = game.install();
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, "2.0");

  const fs::path& folder = game.folder();
  EXPECT_EQ(files_in(folder), with(kNew, kUserFiles));
  EXPECT_TRUE(runnable(folder / "SelvorLite.x86_64"));
  EXPECT_EQ(recorded(folder),
            (std::set<std::string>{"SelvorLite.x86_64", "data", "data/extra", "data/extra/new.pak",
                                   "data/world.pak", "version.txt"}));
  EXPECT_FALSE(fs::exists(folder / kTemporaryArchive));
  EXPECT_FALSE(fs::exists(folder / kDownloadRecord));
  EXPECT_FALSE(fs::exists(folder / kStagingFolderName));
  EXPECT_EQ(load_settings(game.context()), (Settings{folder.string(), "2.0"}));
}

TEST(StagedUpdate, RetiredFolderHoldingPlayerFilesStaysRecorded) {
  Installation game;
  game.server().put_zip(kArchive, with(kOld, {{"mods/base/readme.txt", "1.0 mods"}}));
  ASSERT_TRUE(game.install());
  write_files(game.folder(), {{"mods/mine.pak", "the player's mod"}});

  game.server().put_zip(kArchive, kNew);
  ASSERT_TRUE(game.install());
  EXPECT_EQ(files_in(game.folder()), with(kNew, {{"mods/mine.pak", "the player's mod"}}));
  EXPECT_FALSE(fs::exists(game.folder() / "mods" / "base")) << "emptied by the removal";
  EXPECT_TRUE(recorded(game.folder()).contains("mods")) << "so that an uninstall looks at it";
}

// A link where the new version puts a folder, planted by someone else or made by the player: the
// update takes it away as a link and puts a real folder there, and nothing is written to or
// removed from where the link leads.
TEST(StagedUpdate, ALinkWhereTheUpdatePutsAFolderIsReplacedNeverWrittenThrough) {
  Installation game;
  game.install_old_version();
  TempDir elsewhere;
  const Files others = {{"new.pak", "not the game's"}, {"mine.txt", "kept"}};
  write_files(elsewhere.path(), others);
  fs::create_directory_symlink(elsewhere.path(), game.folder() / "data" / "extra");

  game.server().put_zip(kArchive, kNew);
  const auto updated = game.install();

  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(files_in(elsewhere.path()), others);
  EXPECT_FALSE(fs::is_symlink(game.folder() / "data" / "extra"));
  EXPECT_EQ(files_in(game.folder()), with(kNew, kUserFiles));
}

// `count` tiny files: little in the archive's directory, a whole page each on a tmpfs.
Files many_tiny_files(int count) {
  Files files;
  for (int i = 0; i < count; ++i) files["many/" + std::to_string(10000 + i)] = "tiny";
  return files;
}

struct FailedUpdate {
  std::string name;
  std::uint64_t tmpfs_bytes;  // 0: an ordinary folder
  std::function<void(ReleaseServer&)> publish;
  std::string error_prefix;
  std::string error_suffix;
};

TEST(StagedUpdate, FailuresBeforeTheLastMoveLeaveTheOldVersion) {
  // Entries are unpacked and moved in name order, so the faulty one comes after others.
  const std::vector<FailedUpdate> cases = {
      {"an entry fails its checksum", 0,
       [](ReleaseServer& server) {
         put_with_corrupt_entry(server, with(kNew, {{"zz/last.pak", "the last entry"}}),
                                "zz/last.pak");
       },
       "Datei schreiben fehlgeschlagen: ", ""},
      {"the player's folder stands where a new file goes", 0,
       [](ReleaseServer& server) {
         server.put_zip(kArchive, with(kNew, {{"saves", "a file where the saves are"}}));
       },
       "Datei erstellen fehlgeschlagen: ", ""},
      {"the disk fills up while unpacking", std::uint64_t{4} << 20,
       [](ReleaseServer& server) { server.put_zip(kArchive, with(kNew, many_tiny_files(1500))); },
       "Datei ", "(os error 28)"},
      {"the unpacked files need more than is free", std::uint64_t{8} << 20,
       [](ReleaseServer& server) {
         server.put_zip(kArchive, with(kNew, {{"data/zeros.pak", std::string(20'000'000, '\0')}}));
       },
       "Nicht genug Speicherplatz: 20.0 MB benötigt, ", " MB frei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::SmallTmpfs> disk;
    if (c.tmpfs_bytes != 0) {
      disk.emplace(c.tmpfs_bytes);
      if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    Installation game(disk ? disk->path() : fs::path());
    game.install_old_version();
    c.publish(game.server());

    auto updated = game.install();
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with(c.error_prefix)) << updated.error();
    EXPECT_TRUE(updated.error().ends_with(c.error_suffix)) << updated.error();
    game.expect_old_version_intact();
  }
}

TEST(StagedUpdate, FailedFirstInstallationLeavesOnlyTheKeptArchive) {
  Installation game;
  put_with_corrupt_entry(game.server(), with(kNew, {{"zz/last.pak", "the last entry"}}),
                         "zz/last.pak");
  const auto installed = game.install();
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("Datei schreiben fehlgeschlagen: "))
      << installed.error();
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(game.folder())) {
    left.insert(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::set<std::string>{kTemporaryArchive, kDownloadRecord, kInstallRecordName}));
  // Nothing installed; the kept archive is offered to be continued.
  EXPECT_EQ(load_settings(game.context()),
            (Settings{.unfinished_install_path = game.folder().string()}));
}

// Starts selvor-cli download_and_install for `folder` with its data below `home`.
pid_t start_cli(const ReleaseServer& server, const fs::path& folder, const fs::path& home) {
  const std::string program = SELVOR_BUILD_DIR "/selvor-cli";
  const std::string arguments = Json{{"installPath", folder.string()}}.dump();
  const BuildSettings settings = server.settings();
  std::vector<std::string> argv = {program,
                                   "--base-url",
                                   settings.download_base_url,
                                   "--public-key",
                                   settings.release_public_key,
                                   "download_and_install",
                                   arguments};
  std::vector<std::string> env = {"XDG_DATA_HOME=" + home.string(), "HOME=" + home.string()};
  std::vector<char*> argv_pointers;
  for (auto& arg : argv) argv_pointers.push_back(arg.data());
  argv_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  for (auto& variable : env) env_pointers.push_back(variable.data());
  env_pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_pointers.data(),
                                  env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

TEST(StagedUpdate, KilledWhileUnpackingThenRetried) {
  Installation game;
  game.install_old_version();
  // Enough data that the unpacking takes a while: 64 MiB of entries that compress to little.
  Files big = kNew;
  for (int i = 0; i < 256; ++i)
    big["bulk/" + std::to_string(1000 + i)] = std::string(256 << 10, 'b');
  game.server().put_zip(kArchive, big);

  TempDir home;
  const pid_t cli = start_cli(game.server(), game.folder(), home.path());
  ASSERT_GT(cli, 0);
  const fs::path first_unpacked = game.folder() / kStagingFolderName / "new" / "bulk" / "1000";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(first_unpacked) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(cli, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(cli, &status, 0), cli);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the unpacking ended before the kill";
  ASSERT_TRUE(fs::exists(game.folder() / kStagingFolderName)) << "killed while unpacking";
  game.expect_old_version_intact(/*killed=*/true);

  auto retried = game.install();
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(*retried, "2.0");
  EXPECT_EQ(files_in(game.folder()), with(big, kUserFiles));
  EXPECT_FALSE(fs::exists(game.folder() / kStagingFolderName)) << "the leftover is cleared";
}

}  // namespace
}  // namespace selvor
